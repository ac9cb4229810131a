SET LOCAL search_path = ck;

-- pg_stat_activity shows every role the server's sessions: the database,
-- process, role and application of each for everyone, the rest of one's own.
-- Users' roles see none of it in this database; roles in pg_read_all_stats
-- (pg_monitor) keep it. Only a superuser can take it from PUBLIC, so the
-- administrator's tool runs this again as it sets up roles. True when users'
-- roles no longer see it.
CREATE OR REPLACE FUNCTION hide_sessions() RETURNS BOOLEAN
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
  AS $$
  BEGIN
    IF (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
      REVOKE SELECT ON pg_stat_activity FROM PUBLIC;
      REVOKE EXECUTE ON FUNCTION pg_stat_get_activity(INTEGER) FROM PUBLIC;
      REVOKE EXECUTE ON FUNCTION pg_stat_get_backend_userid(INTEGER) FROM PUBLIC;
      GRANT SELECT ON pg_stat_activity TO pg_read_all_stats;
      GRANT EXECUTE ON FUNCTION pg_stat_get_activity(INTEGER) TO pg_read_all_stats;
      GRANT EXECUTE ON FUNCTION pg_stat_get_backend_userid(INTEGER) TO pg_read_all_stats;
    END IF;
    RETURN NOT has_table_privilege('ck_user', 'pg_stat_activity', 'SELECT')
       AND NOT has_function_privilege('ck_user', 'pg_stat_get_activity(integer)', 'EXECUTE')
       AND NOT has_function_privilege('ck_user', 'pg_stat_get_backend_userid(integer)', 'EXECUTE');
  END
  $$;
REVOKE ALL ON FUNCTION hide_sessions() FROM PUBLIC;
SELECT hide_sessions();
