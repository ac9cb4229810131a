SET LOCAL search_path = ck;

-- Public records are read by all and changed only by their creator.
DROP POLICY zone ON records;
CREATE POLICY readable ON records FOR SELECT TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones));
CREATE POLICY written ON records FOR INSERT TO ck_user
  WITH CHECK (modified_by = me() AND
              (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()) OR
               (created_by = me() AND zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = 0))));
CREATE POLICY changed ON records FOR UPDATE TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()) OR
         (created_by = me() AND zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = 0)))
  WITH CHECK (modified_by = me() AND
              (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()) OR
               (created_by = me() AND zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = 0))));
CREATE POLICY removed ON records FOR DELETE TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()));

-- A user's record name, for the caller itself and for the creators and last
-- modifiers of records the caller can read; nothing about anyone else.
CREATE FUNCTION record_name_of(id BIGINT) RETURNS TEXT
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT u.record_name FROM ck.users u
    WHERE u.user_id = id AND (u.pg_role = session_user OR EXISTS (
      SELECT 1 FROM ck.records r JOIN ck.zones z ON z.zone_pk = r.zone_pk
      WHERE (r.created_by = id OR r.modified_by = id) AND (z.owner_id = ck.me() OR z.owner_id = 0)))
  $$;
GRANT EXECUTE ON FUNCTION record_name_of(BIGINT) TO ck_user;
