SET LOCAL search_path = ck;

-- limit_role as before, but a change that meets another database's run at
-- work on the same role ("tuple concurrently updated" or "… deleted") is
-- undone and tried again once that run has ended, instead of being dropped:
-- the other run may have been rolled back, or have read the role before a
-- change this run must undo.
CREATE OR REPLACE FUNCTION limit_role(role_name TEXT, sessions INTEGER) RETURNS VOID
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
  AS $$
  DECLARE
    wanted TEXT[] := ARRAY['statement_timeout=60s', 'idle_in_transaction_session_timeout=60s',
                           'idle_session_timeout=10min'];
    setting TEXT;
    tries INTEGER := 0;
  BEGIN
    LOOP
      IF EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = role_name AND r.rolconnlimit = sessions
                   AND r.rolconfig IS NOT DISTINCT FROM wanted)
         AND NOT EXISTS (SELECT 1 FROM pg_db_role_setting s
                           JOIN pg_roles r ON r.oid = s.setrole
                           JOIN pg_database d ON d.oid = s.setdatabase
                           WHERE r.rolname = role_name AND d.datname = current_database()) THEN
        RETURN;
      END IF;
      BEGIN
        EXECUTE format('ALTER ROLE %I RESET ALL', role_name);
        EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET ALL', role_name, current_database());
        EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', role_name, sessions);
        FOREACH setting IN ARRAY wanted LOOP
          EXECUTE format('ALTER ROLE %I SET %I = %L', role_name, split_part(setting, '=', 1),
                         split_part(setting, '=', 2));
        END LOOP;
        RETURN;
      EXCEPTION WHEN internal_error THEN
        tries := tries + 1;
        IF SQLERRM NOT IN ('tuple concurrently updated', 'tuple concurrently deleted')
           OR tries >= 20 THEN
          RAISE;
        END IF;
      END;
    END LOOP;
  END
  $$;
REVOKE ALL ON FUNCTION limit_role(TEXT, INTEGER) FROM PUBLIC;
