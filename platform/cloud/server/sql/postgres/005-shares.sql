SET LOCAL search_path = ck;

-- A zone's share: its link token and link access, and the people it lists.
-- A participant's key stays theirs for as long as the share lists them.
CREATE TABLE shares (
  zone_pk BIGINT PRIMARY KEY REFERENCES zones ON DELETE CASCADE,
  url_token TEXT NOT NULL UNIQUE,
  public_permission INTEGER NOT NULL
);

CREATE TABLE participants (
  participant_id BIGSERIAL PRIMARY KEY,
  zone_pk BIGINT NOT NULL REFERENCES shares ON DELETE CASCADE,
  user_id BIGINT NOT NULL,
  email TEXT,
  phone TEXT,
  role INTEGER NOT NULL,
  permission INTEGER NOT NULL,
  acceptance INTEGER NOT NULL,
  UNIQUE (zone_pk, user_id)
);

GRANT SELECT, INSERT, UPDATE, DELETE ON shares, participants TO ck_user;
GRANT USAGE ON SEQUENCE participants_participant_id_seq TO ck_user;
ALTER TABLE shares ENABLE ROW LEVEL SECURITY;
ALTER TABLE participants ENABLE ROW LEVEL SECURITY;
-- Only the zone's owner reads and changes its share.
CREATE POLICY owner ON shares TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()))
  WITH CHECK (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()));
CREATE POLICY owner ON participants TO ck_user
  USING (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()))
  WITH CHECK (zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()));

-- The people a share lists with their record names and names, for the
-- zone's owner only (users shows each role its own row alone).
CREATE FUNCTION share_participants(zone BIGINT)
  RETURNS TABLE (participant_id BIGINT, zone_pk BIGINT, user_id BIGINT, email TEXT, phone TEXT,
                 role INTEGER, permission INTEGER, acceptance INTEGER, record_name TEXT,
                 given_name TEXT,
                 family_name TEXT)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT p.participant_id, p.zone_pk, p.user_id, p.email, p.phone, p.role, p.permission,
           p.acceptance,
           u.record_name, u.given_name, u.family_name
    FROM ck.participants p JOIN ck.users u ON u.user_id = p.user_id
    JOIN ck.zones z ON z.zone_pk = p.zone_pk
    WHERE p.zone_pk = zone AND z.owner_id = ck.me()
    ORDER BY p.participant_id
  $$;
REVOKE ALL ON FUNCTION share_participants(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION share_participants(BIGINT) TO ck_user;

-- What a share link opens, looked up by its token in one environment: the
-- zone, its owner, the link access and the caller's own place in the share.
-- The only road to a share the caller is not yet in.
CREATE FUNCTION share_by_token(token TEXT, environment TEXT)
  RETURNS TABLE (zone_pk BIGINT, zone_name TEXT, owner_name TEXT, owner_id BIGINT,
                 public_permission INTEGER, participant_id BIGINT, role INTEGER,
                 permission INTEGER, acceptance INTEGER)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT s.zone_pk, z.zone_name, u.record_name, z.owner_id, s.public_permission,
           p.participant_id, p.role, p.permission, p.acceptance
    FROM ck.shares s JOIN ck.zones z ON z.zone_pk = s.zone_pk
    JOIN ck.users u ON u.user_id = z.owner_id
    LEFT JOIN ck.participants p ON p.zone_pk = s.zone_pk AND p.user_id = ck.me()
    WHERE ck.me() IS NOT NULL AND s.url_token = token AND z.env = environment
  $$;
REVOKE ALL ON FUNCTION share_by_token(TEXT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION share_by_token(TEXT, TEXT) TO ck_user;
