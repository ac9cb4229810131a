SET LOCAL search_path = ck;

-- Client roles: every user's login role is a member of ck_user and of nothing else.
-- Roles belong to the whole server: a database migrating at the same time may make it first.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'ck_user') THEN
    CREATE ROLE ck_user NOLOGIN;
  END IF;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
  NULL;
END
$$;

-- The signed-in user: the login role of the session, whatever role it set.
CREATE FUNCTION me() RETURNS BIGINT
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$ SELECT user_id FROM ck.users WHERE pg_role = session_user $$;

GRANT USAGE ON SCHEMA ck TO ck_user;
GRANT EXECUTE ON FUNCTION me() TO ck_user;
GRANT SELECT ON meta, users TO ck_user;
GRANT SELECT, INSERT, UPDATE, DELETE ON databases, zones, zone_stamps, db_events, records,
  record_index, record_refs, record_assets, blobs, blob_chunks, schema_types, schema_fields
  TO ck_user;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA ck TO ck_user;

ALTER TABLE meta ENABLE ROW LEVEL SECURITY;
ALTER TABLE users ENABLE ROW LEVEL SECURITY;
ALTER TABLE databases ENABLE ROW LEVEL SECURITY;
ALTER TABLE zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE zone_stamps ENABLE ROW LEVEL SECURITY;
ALTER TABLE db_events ENABLE ROW LEVEL SECURITY;
ALTER TABLE records ENABLE ROW LEVEL SECURITY;
ALTER TABLE record_index ENABLE ROW LEVEL SECURITY;
ALTER TABLE record_refs ENABLE ROW LEVEL SECURITY;
ALTER TABLE record_assets ENABLE ROW LEVEL SECURITY;
ALTER TABLE blobs ENABLE ROW LEVEL SECURITY;
ALTER TABLE blob_chunks ENABLE ROW LEVEL SECURITY;
ALTER TABLE schema_types ENABLE ROW LEVEL SECURITY;
ALTER TABLE schema_fields ENABLE ROW LEVEL SECURITY;

CREATE POLICY readable ON meta FOR SELECT TO ck_user USING (true);
CREATE POLICY own ON users FOR SELECT TO ck_user USING (pg_role = session_user);
CREATE POLICY own ON databases TO ck_user USING (user_id = me()) WITH CHECK (user_id = me());

-- Zones: the user's own and the public database's (owner 0).
CREATE POLICY visible ON zones FOR SELECT TO ck_user USING (owner_id = me() OR owner_id = 0);
CREATE POLICY made ON zones FOR INSERT TO ck_user WITH CHECK (owner_id = me());
CREATE POLICY written ON zones FOR UPDATE TO ck_user
  USING (owner_id = me() OR owner_id = 0) WITH CHECK (owner_id = me() OR owner_id = 0);
CREATE POLICY deleted ON zones FOR DELETE TO ck_user USING (owner_id = me());

CREATE POLICY own ON zone_stamps TO ck_user
  USING (db_id IN (SELECT db_id FROM databases)) WITH CHECK (db_id IN (SELECT db_id FROM databases));
CREATE POLICY own ON db_events TO ck_user
  USING (db_id IN (SELECT db_id FROM databases)) WITH CHECK (db_id IN (SELECT db_id FROM databases));

-- Records and what is kept for them follow their zone; a write carries its writer.
CREATE POLICY zone ON records TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones))
  WITH CHECK (zone_pk IN (SELECT zone_pk FROM zones) AND modified_by = me());
CREATE POLICY zone ON record_index TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones)) WITH CHECK (zone_pk IN (SELECT zone_pk FROM zones));
CREATE POLICY zone ON record_refs TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones)) WITH CHECK (zone_pk IN (SELECT zone_pk FROM zones));
CREATE POLICY zone ON record_assets TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones)) WITH CHECK (zone_pk IN (SELECT zone_pk FROM zones));

CREATE POLICY owner ON blobs TO ck_user
  USING (owner_id = me() OR owner_id = 0 OR uploader_id = me())
  WITH CHECK (uploader_id = me() AND (owner_id = me() OR owner_id = 0));
CREATE POLICY owner ON blob_chunks TO ck_user
  USING (owner_id = me() OR owner_id = 0) WITH CHECK (owner_id = me() OR owner_id = 0);

-- Everyone reads the schema; saves add fields to Development only.
CREATE POLICY readable ON schema_types FOR SELECT TO ck_user USING (true);
CREATE POLICY development ON schema_types FOR INSERT TO ck_user WITH CHECK (env = 'development');
CREATE POLICY development_update ON schema_types FOR UPDATE TO ck_user
  USING (env = 'development') WITH CHECK (env = 'development');
CREATE POLICY readable ON schema_fields FOR SELECT TO ck_user USING (true);
CREATE POLICY development ON schema_fields FOR INSERT TO ck_user WITH CHECK (env = 'development');
CREATE POLICY development_update ON schema_fields FOR UPDATE TO ck_user
  USING (env = 'development') WITH CHECK (env = 'development');
