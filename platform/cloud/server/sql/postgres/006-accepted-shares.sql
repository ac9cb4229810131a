SET LOCAL search_path = ck;

CREATE INDEX participants_user ON participants (user_id, acceptance);

-- The zones whose shares the caller accepted.
CREATE FUNCTION accepted_zones() RETURNS SETOF BIGINT
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$ SELECT zone_pk FROM ck.participants WHERE user_id = ck.me() AND acceptance = 2 $$;
REVOKE ALL ON FUNCTION accepted_zones() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION accepted_zones() TO ck_user;

-- An accepted share's zone reads as the caller's own zones do, and so do its
-- records and what is kept for them, whose policies follow the zones seen.
CREATE POLICY accepted ON zones FOR SELECT TO ck_user
  USING (zone_pk IN (SELECT accepted_zones()));
-- Seeing a zone is no leave to write what is kept for its records:
-- that stays with the zone's owner, and the public zone with everyone.
DO $$
DECLARE
  kept TEXT;
  own TEXT := 'zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me() OR owner_id = 0)';
BEGIN
  FOREACH kept IN ARRAY ARRAY['record_index', 'record_refs', 'record_assets'] LOOP
    EXECUTE format('DROP POLICY zone ON %I', kept);
    EXECUTE format('CREATE POLICY readable ON %I FOR SELECT TO ck_user '
                   'USING (zone_pk IN (SELECT zone_pk FROM zones))', kept);
    EXECUTE format('CREATE POLICY written ON %I FOR INSERT TO ck_user WITH CHECK (%s)', kept, own);
    EXECUTE format('CREATE POLICY changed ON %I FOR UPDATE TO ck_user USING (%s) WITH CHECK (%s)',
                   kept, own, own);
    EXECUTE format('CREATE POLICY removed ON %I FOR DELETE TO ck_user USING (%s)', kept, own);
  END LOOP;
END
$$;

-- A zone of another owner in the caller's shared database, by its owner's
-- record name: the zone and the caller's permission, once accepted.
CREATE FUNCTION shared_zone(environment TEXT, owner_name TEXT, name TEXT)
  RETURNS TABLE (zone_pk BIGINT, env TEXT, owner_id BIGINT, zone_name TEXT, change_seq BIGINT,
                 floor_seq BIGINT, permission INTEGER)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT z.zone_pk, z.env, z.owner_id, z.zone_name, z.change_seq, z.floor_seq, p.permission
    FROM ck.zones z JOIN ck.users u ON u.user_id = z.owner_id
    JOIN ck.participants p ON p.zone_pk = z.zone_pk AND p.user_id = ck.me() AND p.acceptance = 2
    WHERE z.env = environment AND u.record_name = owner_name AND z.zone_name = name
  $$;
REVOKE ALL ON FUNCTION shared_zone(TEXT, TEXT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION shared_zone(TEXT, TEXT, TEXT) TO ck_user;

-- Accepting the share of a zone named by its owner's record name: an
-- invited user's entry becomes accepted, and with link access anyone joins
-- as a public user. The code is 0 accepted, 30 accepted before, 11 not open
-- to the caller; the zone's key comes with 0 and 30.
CREATE FUNCTION accept_share(environment TEXT, owner_name TEXT, name TEXT,
                             OUT code INTEGER, OUT zone BIGINT)
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    caller BIGINT := ck.me();
    owner BIGINT;
    link INTEGER;
    entry RECORD;
  BEGIN
    code := 11;
    IF caller IS NULL THEN RETURN; END IF;
    SELECT z.zone_pk, z.owner_id, s.public_permission INTO zone, owner, link
      FROM ck.shares s JOIN ck.zones z ON z.zone_pk = s.zone_pk
      JOIN ck.users u ON u.user_id = z.owner_id
      WHERE z.env = environment AND u.record_name = owner_name AND z.zone_name = name;
    IF NOT FOUND OR owner = caller THEN zone := NULL; RETURN; END IF;
    SELECT * INTO entry FROM ck.participants p
      WHERE p.zone_pk = zone AND p.user_id = caller FOR UPDATE;
    IF FOUND THEN
      IF entry.acceptance = 2 THEN code := 30; RETURN; END IF;
      UPDATE ck.participants SET acceptance = 2 WHERE participant_id = entry.participant_id;
      code := 0;
      RETURN;
    END IF;
    IF link IS NULL OR link <= 1 THEN zone := NULL; RETURN; END IF;
    INSERT INTO ck.participants (zone_pk, user_id, role, permission, acceptance)
      VALUES (zone, caller, 4, link, 2);
    code := 0;
  END
  $$;
REVOKE ALL ON FUNCTION accept_share(TEXT, TEXT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION accept_share(TEXT, TEXT, TEXT) TO ck_user;

-- Record names now also reach the participants of accepted shares: the
-- zone's owner and those who wrote its records.
CREATE OR REPLACE FUNCTION record_name_of(id BIGINT) RETURNS TEXT
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT u.record_name FROM ck.users u
    WHERE u.user_id = id AND (u.pg_role = session_user OR EXISTS (
      SELECT 1 FROM ck.records r JOIN ck.zones z ON z.zone_pk = r.zone_pk
      WHERE (r.created_by = id OR r.modified_by = id) AND (z.owner_id = ck.me() OR z.owner_id = 0
        OR z.zone_pk IN (SELECT ck.accepted_zones())))
      OR EXISTS (SELECT 1 FROM ck.zones z WHERE z.owner_id = id
        AND z.zone_pk IN (SELECT ck.accepted_zones())))
  $$;

-- A write to a shared zone moves on the shared database of everyone who
-- accepted its share and stamps the zone there, as the owner's own is.
CREATE FUNCTION stamp_participants(zone BIGINT) RETURNS VOID
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    INSERT INTO ck.databases (env, user_id, scope)
      SELECT z.env, p.user_id, 3 FROM ck.participants p JOIN ck.zones z ON z.zone_pk = p.zone_pk
      WHERE p.zone_pk = zone AND p.acceptance = 2 AND z.owner_id = ck.me()
      ON CONFLICT DO NOTHING;
    WITH bumped AS (
      UPDATE ck.databases d SET change_seq = d.change_seq + 1
      FROM ck.participants p JOIN ck.zones z ON z.zone_pk = p.zone_pk
      WHERE p.zone_pk = zone AND p.acceptance = 2 AND z.owner_id = ck.me()
        AND d.user_id = p.user_id AND d.env = z.env AND d.scope = 3
      RETURNING d.db_id, d.change_seq)
    INSERT INTO ck.zone_stamps (db_id, zone_pk, db_seq)
      SELECT db_id, zone, change_seq FROM bumped
      ON CONFLICT (db_id, zone_pk) DO UPDATE SET db_seq = excluded.db_seq;
  $$;
REVOKE ALL ON FUNCTION stamp_participants(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION stamp_participants(BIGINT) TO ck_user;

-- Leaving a share: the caller's accepted entry becomes removed; the share
-- keeps listing them, so their link accepts them again. True when they had accepted.
CREATE FUNCTION leave_share(zone BIGINT) RETURNS BOOLEAN
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    WITH left_share AS (
      UPDATE ck.participants SET acceptance = 3
      WHERE zone_pk = zone AND user_id = ck.me() AND acceptance = 2 RETURNING 1)
    SELECT EXISTS (SELECT 1 FROM left_share)
  $$;
REVOKE ALL ON FUNCTION leave_share(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION leave_share(BIGINT) TO ck_user;

-- The owner's removal of a participant; one who had accepted sees the zone
-- go from their shared database.
CREATE FUNCTION remove_participant(id BIGINT) RETURNS VOID
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    entry RECORD;
    database BIGINT;
    seq BIGINT;
  BEGIN
    SELECT p.user_id, p.acceptance, z.env, z.zone_name, z.owner_id INTO entry
      FROM ck.participants p JOIN ck.zones z ON z.zone_pk = p.zone_pk
      WHERE p.participant_id = id AND z.owner_id = ck.me();
    IF NOT FOUND THEN RETURN; END IF;
    IF entry.acceptance = 2 THEN
      INSERT INTO ck.databases (env, user_id, scope) VALUES (entry.env, entry.user_id, 3)
        ON CONFLICT DO NOTHING;
      UPDATE ck.databases SET change_seq = change_seq + 1
        WHERE env = entry.env AND user_id = entry.user_id AND scope = 3
        RETURNING db_id, change_seq INTO database, seq;
      INSERT INTO ck.db_events (db_id, db_seq, zone_name, owner_id, reason)
        VALUES (database, seq, entry.zone_name, entry.owner_id, 'deleted');
    END IF;
    DELETE FROM ck.participants WHERE participant_id = id;
  END
  $$;
REVOKE ALL ON FUNCTION remove_participant(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION remove_participant(BIGINT) TO ck_user;

-- Those who accepted a share read it and the people it lists.
CREATE POLICY accepted ON shares FOR SELECT TO ck_user
  USING (zone_pk IN (SELECT accepted_zones()));
CREATE OR REPLACE FUNCTION share_participants(zone BIGINT)
  RETURNS TABLE (participant_id BIGINT, zone_pk BIGINT, user_id BIGINT, email TEXT, phone TEXT,
                 role INTEGER, permission INTEGER, acceptance INTEGER, record_name TEXT,
                 given_name TEXT, family_name TEXT)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT p.participant_id, p.zone_pk, p.user_id, p.email, p.phone, p.role, p.permission,
           p.acceptance, u.record_name, u.given_name, u.family_name
    FROM ck.participants p JOIN ck.users u ON u.user_id = p.user_id
    JOIN ck.zones z ON z.zone_pk = p.zone_pk
    WHERE p.zone_pk = zone
      AND (z.owner_id = ck.me() OR zone IN (SELECT ck.accepted_zones()))
    ORDER BY p.participant_id
  $$;
