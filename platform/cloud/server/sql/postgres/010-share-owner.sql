SET LOCAL search_path = ck;

-- The names of a shared zone's owner, for the owner and for those who
-- accepted its share: what a participant's copy of the share shows as its
-- owner. Nothing else of the owner's row reaches them.
CREATE OR REPLACE FUNCTION share_owner(zone BIGINT)
  RETURNS TABLE (user_id BIGINT, record_name TEXT, given_name TEXT, family_name TEXT)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT u.user_id, u.record_name, u.given_name, u.family_name
    FROM ck.zones z JOIN ck.users u ON u.user_id = z.owner_id
    WHERE z.zone_pk = zone AND (z.owner_id = ck.me() OR zone IN (SELECT ck.accepted_zones()))
  $$;
REVOKE ALL ON FUNCTION share_owner(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION share_owner(BIGINT) TO ck_user;

-- A share link also names the owner to whoever holds it, as an invitation does.
DROP FUNCTION IF EXISTS share_by_token(TEXT, TEXT);
CREATE FUNCTION share_by_token(token TEXT, environment TEXT)
  RETURNS TABLE (zone_pk BIGINT, zone_name TEXT, owner_name TEXT, owner_id BIGINT,
                 public_permission INTEGER, participant_id BIGINT, role INTEGER,
                 permission INTEGER, acceptance INTEGER, owner_given_name TEXT,
                 owner_family_name TEXT)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT s.zone_pk, z.zone_name, u.record_name, z.owner_id, s.public_permission,
           p.participant_id, p.role, p.permission, p.acceptance, u.given_name, u.family_name
    FROM ck.shares s JOIN ck.zones z ON z.zone_pk = s.zone_pk
    JOIN ck.users u ON u.user_id = z.owner_id
    LEFT JOIN ck.participants p ON p.zone_pk = s.zone_pk AND p.user_id = ck.me()
    WHERE ck.me() IS NOT NULL AND s.url_token = token AND z.env = environment
  $$;
REVOKE ALL ON FUNCTION share_by_token(TEXT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION share_by_token(TEXT, TEXT) TO ck_user;
