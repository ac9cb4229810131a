SET LOCAL search_path = ck;

-- The limits of a user's or a gallery reader's login role: a number of
-- sessions, which the role cannot change, and defaults for its statements
-- and its idle sessions, which PostgreSQL lets every role change for itself
-- (ALTER ROLE CURRENT_USER SET …, also IN DATABASE) and every session for
-- itself (SET …). The administrator's tool calls this for each such role every
-- time it opens the database: the role's own settings go, in every database
-- and in this one, and the limits come back. A role that has them already is
-- left alone, so that tools at work on several databases of one server do
-- not update the same role at once.
DROP FUNCTION IF EXISTS limit_login_role(TEXT);
CREATE OR REPLACE FUNCTION limit_role(role_name TEXT, sessions INTEGER) RETURNS VOID
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
  AS $$
  DECLARE
    wanted TEXT[] := ARRAY['statement_timeout=60s', 'idle_in_transaction_session_timeout=60s',
                           'idle_session_timeout=10min'];
    setting TEXT;
  BEGIN
    IF EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = role_name AND r.rolconnlimit = sessions
                 AND r.rolconfig IS NOT DISTINCT FROM wanted)
       AND NOT EXISTS (SELECT 1 FROM pg_db_role_setting s
                         JOIN pg_roles r ON r.oid = s.setrole
                         JOIN pg_database d ON d.oid = s.setdatabase
                         WHERE r.rolname = role_name AND d.datname = current_database()) THEN
      RETURN;
    END IF;
    -- A reader's role serves every database of the server, so a run in
    -- another database may be giving it the same limits at this moment.
    BEGIN
      EXECUTE format('ALTER ROLE %I RESET ALL', role_name);
      EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET ALL', role_name, current_database());
      EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', role_name, sessions);
      FOREACH setting IN ARRAY wanted LOOP
        EXECUTE format('ALTER ROLE %I SET %I = %L', role_name, split_part(setting, '=', 1),
                       split_part(setting, '=', 2));
      END LOOP;
    EXCEPTION WHEN internal_error THEN
      IF SQLERRM <> 'tuple concurrently updated' THEN
        RAISE;
      END IF;
    END;
  END
  $$;
REVOKE ALL ON FUNCTION limit_role(TEXT, INTEGER) FROM PUBLIC;
