SET LOCAL search_path = ck;

-- A share link also tells its holder the share's title, as an invitation
-- shows it: the title alone of the share record, nothing else of the zone.
DROP FUNCTION IF EXISTS share_by_token(TEXT, TEXT);
CREATE FUNCTION share_by_token(token TEXT, environment TEXT)
  RETURNS TABLE (zone_pk BIGINT, zone_name TEXT, owner_name TEXT, owner_id BIGINT,
                 public_permission INTEGER, participant_id BIGINT, role INTEGER,
                 permission INTEGER, acceptance INTEGER, owner_given_name TEXT,
                 owner_family_name TEXT, share_title TEXT)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT s.zone_pk, z.zone_name, u.record_name, z.owner_id, s.public_permission,
           p.participant_id, p.role, p.permission, p.acceptance, u.given_name, u.family_name,
           (SELECT r.fields::jsonb -> 'cloudkit.title' ->> 'v' FROM ck.records r
            WHERE r.zone_pk = s.zone_pk AND r.record_name = 'cloudkit.zoneshare'
              AND r.deleted = 0 AND r.fields::jsonb -> 'cloudkit.title' ->> 't' = 's')
    FROM ck.shares s JOIN ck.zones z ON z.zone_pk = s.zone_pk
    JOIN ck.users u ON u.user_id = z.owner_id
    LEFT JOIN ck.participants p ON p.zone_pk = s.zone_pk AND p.user_id = ck.me()
    WHERE ck.me() IS NOT NULL AND s.url_token = token AND z.env = environment
  $$;
REVOKE ALL ON FUNCTION share_by_token(TEXT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION share_by_token(TEXT, TEXT) TO ck_user;
