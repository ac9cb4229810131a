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
                 permission INTEGER, acceptance INTEGER, record_name TEXT, given_name TEXT,
                 family_name TEXT)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT p.participant_id, p.zone_pk, p.user_id, p.email, p.phone, p.permission, p.acceptance,
           u.record_name, u.given_name, u.family_name
    FROM ck.participants p JOIN ck.users u ON u.user_id = p.user_id
    JOIN ck.zones z ON z.zone_pk = p.zone_pk
    WHERE p.zone_pk = zone AND z.owner_id = ck.me()
    ORDER BY p.participant_id
  $$;
REVOKE ALL ON FUNCTION share_participants(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION share_participants(BIGINT) TO ck_user;
