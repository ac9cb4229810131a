SET LOCAL search_path = ck;

-- The zones whose shares the caller accepted with read and write permission.
CREATE FUNCTION writable_zones() RETURNS SETOF BIGINT
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT zone_pk FROM ck.participants WHERE user_id = ck.me() AND acceptance = 2 AND permission = 3
  $$;
REVOKE ALL ON FUNCTION writable_zones() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION writable_zones() TO ck_user;

-- Whether the caller may write records into the zone: its owner, anyone in
-- the public zone, a participant with write permission.
CREATE FUNCTION may_write(zone BIGINT) RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT EXISTS (SELECT 1 FROM ck.zones z WHERE z.zone_pk = zone
                   AND (z.owner_id = ck.me() OR z.owner_id = 0))
      OR zone IN (SELECT ck.writable_zones())
  $$;
REVOKE ALL ON FUNCTION may_write(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION may_write(BIGINT) TO ck_user;

-- A participant with write permission writes the zone's records and what is
-- kept for them; the zone itself and its share stay the owner's. A new
-- record names its writer as creator; a save over a record keeps its creator
-- (the row an upsert proposes passes this check too).
CREATE FUNCTION record_creator(zone BIGINT, name TEXT) RETURNS BIGINT
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT created_by FROM ck.records WHERE zone_pk = zone AND record_name = name
      AND zone IN (SELECT ck.writable_zones())
  $$;
REVOKE ALL ON FUNCTION record_creator(BIGINT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION record_creator(BIGINT, TEXT) TO ck_user;
CREATE POLICY participant_written ON records FOR INSERT TO ck_user
  WITH CHECK (modified_by = me() AND zone_pk IN (SELECT writable_zones()) AND
              created_by IN (me(), record_creator(zone_pk, record_name)));
CREATE POLICY participant_changed ON records FOR UPDATE TO ck_user
  USING (zone_pk IN (SELECT writable_zones()))
  WITH CHECK (modified_by = me() AND zone_pk IN (SELECT writable_zones()));
CREATE POLICY participant_removed ON records FOR DELETE TO ck_user
  USING (zone_pk IN (SELECT writable_zones()));
DO $$
DECLARE
  kept TEXT;
BEGIN
  FOREACH kept IN ARRAY ARRAY['record_index', 'record_refs', 'record_assets'] LOOP
    EXECUTE format('CREATE POLICY participant_written ON %I FOR INSERT TO ck_user '
                   'WITH CHECK (zone_pk IN (SELECT writable_zones()))', kept);
    EXECUTE format('CREATE POLICY participant_changed ON %I FOR UPDATE TO ck_user '
                   'USING (zone_pk IN (SELECT writable_zones())) '
                   'WITH CHECK (zone_pk IN (SELECT writable_zones()))', kept);
    EXECUTE format('CREATE POLICY participant_removed ON %I FOR DELETE TO ck_user '
                   'USING (zone_pk IN (SELECT writable_zones()))', kept);
  END LOOP;
END
$$;

-- Those who accepted a share read the blobs its zone's records hold.
CREATE FUNCTION shared_blob(environment TEXT, owner BIGINT, hash TEXT) RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT EXISTS (SELECT 1 FROM ck.record_assets a JOIN ck.zones z ON z.zone_pk = a.zone_pk
                   WHERE a.sha256 = hash AND z.env = environment AND z.owner_id = owner
                     AND a.zone_pk IN (SELECT ck.accepted_zones()))
  $$;
REVOKE ALL ON FUNCTION shared_blob(TEXT, BIGINT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION shared_blob(TEXT, BIGINT, TEXT) TO ck_user;
CREATE POLICY shared ON blobs FOR SELECT TO ck_user USING (shared_blob(env, owner_id, sha256));
CREATE POLICY shared ON blob_chunks FOR SELECT TO ck_user USING (shared_blob(env, owner_id, sha256));

-- The next sequence number of a zone the caller may write; holds the zone
-- for the transaction. NULL when the caller may not.
CREATE FUNCTION next_zone_seq(zone BIGINT) RETURNS BIGINT
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    UPDATE ck.zones SET change_seq = change_seq + 1
    WHERE zone_pk = zone AND ck.may_write(zone) RETURNING change_seq
  $$;
REVOKE ALL ON FUNCTION next_zone_seq(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION next_zone_seq(BIGINT) TO ck_user;

-- Clients change a zone's numbers only: nobody renames a zone or hands it
-- to another owner, the public database's included.
REVOKE UPDATE ON zones FROM ck_user;
GRANT UPDATE (change_seq, floor_seq) ON zones TO ck_user;

-- The shared databases of those who accepted a zone's share move on at a
-- write by anyone who may write the zone, not only its owner.
CREATE OR REPLACE FUNCTION stamp_participants(zone BIGINT) RETURNS VOID
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    INSERT INTO ck.databases (env, user_id, scope)
      SELECT z.env, p.user_id, 3 FROM ck.participants p JOIN ck.zones z ON z.zone_pk = p.zone_pk
      WHERE p.zone_pk = zone AND p.acceptance = 2 AND ck.may_write(zone)
      ON CONFLICT DO NOTHING;
    WITH bumped AS (
      UPDATE ck.databases d SET change_seq = d.change_seq + 1
      FROM ck.participants p JOIN ck.zones z ON z.zone_pk = p.zone_pk
      WHERE p.zone_pk = zone AND p.acceptance = 2 AND ck.may_write(zone)
        AND d.user_id = p.user_id AND d.env = z.env AND d.scope = 3
      RETURNING d.db_id, d.change_seq)
    INSERT INTO ck.zone_stamps (db_id, zone_pk, db_seq)
      SELECT db_id, zone, change_seq FROM bumped
      ON CONFLICT (db_id, zone_pk) DO UPDATE SET db_seq = excluded.db_seq;
  $$;

-- A write into a zone moves on its owner's private database and the shared
-- database of everyone who accepted its share, and stamps the zone in each.
CREATE FUNCTION stamp_zone_write(zone BIGINT) RETURNS VOID
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    target RECORD;
    database BIGINT;
    seq BIGINT;
  BEGIN
    IF NOT ck.may_write(zone) THEN RETURN; END IF;
    SELECT env, owner_id INTO target FROM ck.zones WHERE zone_pk = zone;
    IF NOT FOUND OR target.owner_id = 0 THEN RETURN; END IF;
    INSERT INTO ck.databases (env, user_id, scope) VALUES (target.env, target.owner_id, 2)
      ON CONFLICT DO NOTHING;
    UPDATE ck.databases SET change_seq = change_seq + 1
      WHERE env = target.env AND user_id = target.owner_id AND scope = 2
      RETURNING db_id, change_seq INTO database, seq;
    INSERT INTO ck.zone_stamps (db_id, zone_pk, db_seq) VALUES (database, zone, seq)
      ON CONFLICT (db_id, zone_pk) DO UPDATE SET db_seq = excluded.db_seq;
    PERFORM ck.stamp_participants(zone);
  END
  $$;
REVOKE ALL ON FUNCTION stamp_zone_write(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION stamp_zone_write(BIGINT) TO ck_user;

-- The quota and the usage of a zone's owner, for those who may write the
-- zone: live field bytes of the owner's records plus the owner's blob bytes.
CREATE FUNCTION owner_quota(zone BIGINT, OUT quota BIGINT, OUT used BIGINT)
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    target RECORD;
  BEGIN
    IF NOT ck.may_write(zone) THEN RETURN; END IF;
    SELECT z.env, z.owner_id, u.quota_bytes INTO target
      FROM ck.zones z JOIN ck.users u ON u.user_id = z.owner_id WHERE z.zone_pk = zone;
    IF NOT FOUND THEN RETURN; END IF;
    quota := target.quota_bytes;
    IF quota IS NULL THEN RETURN; END IF;
    used := (SELECT coalesce(sum(r.field_bytes), 0) FROM ck.records r
               JOIN ck.zones z ON z.zone_pk = r.zone_pk
               WHERE z.env = target.env AND z.owner_id = target.owner_id AND r.deleted = 0)
          + (SELECT coalesce(sum(size), 0) FROM ck.blobs
               WHERE env = target.env AND owner_id = target.owner_id);
  END
  $$;
REVOKE ALL ON FUNCTION owner_quota(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION owner_quota(BIGINT) TO ck_user;

-- The user id of the owner of a zone whose share the caller accepted, by the
-- owner's record name; NULL for anyone else.
CREATE FUNCTION accepted_owner(name TEXT) RETURNS BIGINT
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT DISTINCT z.owner_id FROM ck.zones z JOIN ck.users u ON u.user_id = z.owner_id
    WHERE u.record_name = name AND z.zone_pk IN (SELECT ck.accepted_zones())
  $$;
REVOKE ALL ON FUNCTION accepted_owner(TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION accepted_owner(TEXT) TO ck_user;

-- A participant with write permission uploads blobs for the zone's owner:
-- chunks go in under an incoming name and take their hash once read, as the
-- owner's own do; whether the owner holds a hash already is asked of a
-- function, so no other blob of the owner's is read.
CREATE FUNCTION writable_owners() RETURNS SETOF BIGINT
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$ SELECT owner_id FROM ck.zones WHERE zone_pk IN (SELECT ck.writable_zones()) $$;
REVOKE ALL ON FUNCTION writable_owners() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION writable_owners() TO ck_user;
CREATE FUNCTION blob_exists(environment TEXT, owner BIGINT, hash TEXT) RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT EXISTS (SELECT 1 FROM ck.blob_chunks
                   WHERE env = environment AND owner_id = owner AND sha256 = hash
                     AND (owner = ck.me() OR owner = 0 OR owner IN (SELECT ck.writable_owners())))
  $$;
REVOKE ALL ON FUNCTION blob_exists(TEXT, BIGINT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION blob_exists(TEXT, BIGINT, TEXT) TO ck_user;
CREATE POLICY participant_incoming ON blob_chunks FOR INSERT TO ck_user
  WITH CHECK (owner_id IN (SELECT writable_owners()) AND sha256 LIKE 'incoming-%');
-- The chunks read under an incoming name take the hash, or go when the
-- owner holds that hash already.
CREATE FUNCTION name_incoming_blob(environment TEXT, owner BIGINT, incoming TEXT, hash TEXT)
  RETURNS VOID
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    UPDATE ck.blob_chunks SET sha256 = hash
    WHERE env = environment AND owner_id = owner AND sha256 = incoming
      AND incoming LIKE 'incoming-%'
      AND (owner = ck.me() OR owner = 0 OR owner IN (SELECT ck.writable_owners()))
  $$;
REVOKE ALL ON FUNCTION name_incoming_blob(TEXT, BIGINT, TEXT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION name_incoming_blob(TEXT, BIGINT, TEXT, TEXT) TO ck_user;
CREATE FUNCTION drop_incoming_blob(environment TEXT, owner BIGINT, incoming TEXT) RETURNS VOID
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    DELETE FROM ck.blob_chunks
    WHERE env = environment AND owner_id = owner AND sha256 = incoming
      AND incoming LIKE 'incoming-%'
      AND (owner = ck.me() OR owner = 0 OR owner IN (SELECT ck.writable_owners()))
  $$;
REVOKE ALL ON FUNCTION drop_incoming_blob(TEXT, BIGINT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION drop_incoming_blob(TEXT, BIGINT, TEXT) TO ck_user;
CREATE POLICY participant_uploaded ON blobs FOR INSERT TO ck_user
  WITH CHECK (uploader_id = me() AND owner_id IN (SELECT writable_owners()));
