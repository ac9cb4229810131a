SET LOCAL search_path = ck;

-- A user's login role holds at most 64 sessions and runs no statement longer
-- than 60 s, so one user's sessions cannot take every connection of the
-- server or keep one busy for good. The administrator gives every new role
-- these limits; the roles made before get them here.
CREATE OR REPLACE FUNCTION limit_login_role(role_name TEXT) RETURNS VOID
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
  AS $$
  BEGIN
    EXECUTE format('ALTER ROLE %I CONNECTION LIMIT 64', role_name);
    EXECUTE format('ALTER ROLE %I SET statement_timeout = %L', role_name, '60s');
  END
  $$;
REVOKE ALL ON FUNCTION limit_login_role(TEXT) FROM PUBLIC;

SELECT limit_login_role(u.pg_role) FROM users u
  WHERE u.pg_role IS NOT NULL AND EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = u.pg_role);
