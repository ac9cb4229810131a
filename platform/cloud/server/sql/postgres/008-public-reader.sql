SET LOCAL search_path = ck;

-- The public database's reader: sees the public zones, their live and dead
-- records with their query values and assets, and the blobs a live public
-- record holds; nothing of any user, private zone or share. The gallery
-- service signs in with a login role that is a member of this one alone.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'ck_anonymous') THEN
    CREATE ROLE ck_anonymous NOLOGIN;
  END IF;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
  NULL;
END
$$;

GRANT USAGE ON SCHEMA ck TO ck_anonymous;
-- The schema's functions serve signed-in users alone (ck_user holds its own grants).
REVOKE ALL ON FUNCTION me() FROM PUBLIC;
REVOKE ALL ON FUNCTION record_name_of(BIGINT) FROM PUBLIC;
GRANT SELECT ON meta, zones, records, record_index, record_assets, blob_chunks TO ck_anonymous;

CREATE POLICY anonymous ON meta FOR SELECT TO ck_anonymous USING (true);
CREATE POLICY anonymous ON zones FOR SELECT TO ck_anonymous USING (owner_id = 0);
CREATE POLICY anonymous ON records FOR SELECT TO ck_anonymous
  USING (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = 0));
CREATE POLICY anonymous ON record_index FOR SELECT TO ck_anonymous
  USING (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = 0));
CREATE POLICY anonymous ON record_assets FOR SELECT TO ck_anonymous
  USING (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = 0));
CREATE POLICY anonymous ON blob_chunks FOR SELECT TO ck_anonymous
  USING (owner_id = 0 AND EXISTS (
    SELECT 1 FROM record_assets a
    JOIN records r ON r.zone_pk = a.zone_pk AND r.record_name = a.record_name
    JOIN zones z ON z.zone_pk = r.zone_pk
    WHERE a.sha256 = blob_chunks.sha256 AND r.deleted = 0 AND z.owner_id = 0
      AND z.env = blob_chunks.env));
