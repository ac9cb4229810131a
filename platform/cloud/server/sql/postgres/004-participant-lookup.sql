SET LOCAL search_path = ck;

-- Whether an address has an account: the key, record name and names of one
-- enabled user with that e-mail address (any case) or phone number, for any
-- signed-in caller, and nothing else about them.
CREATE FUNCTION lookup_participant(address_email TEXT, address_phone TEXT)
  RETURNS TABLE (user_id BIGINT, record_name TEXT, given_name TEXT, family_name TEXT)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT u.user_id, u.record_name, u.given_name, u.family_name FROM ck.users u
    WHERE ck.me() IS NOT NULL AND u.user_id <> 0 AND u.disabled = 0
      AND ((address_email IS NOT NULL AND lower(u.email) = lower(address_email))
        OR (address_phone IS NOT NULL AND u.phone = address_phone))
    ORDER BY u.user_id LIMIT 1
  $$;
REVOKE ALL ON FUNCTION lookup_participant(TEXT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION lookup_participant(TEXT, TEXT) TO ck_user;
