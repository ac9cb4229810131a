SET LOCAL search_path = ck;

-- A database whose counter moves tells its user on the channel "ck_" and
-- their notify_key, with its scope alone as the payload. Any role may LISTEN
-- on any channel, so the key is the secret: users see only their own row.
-- Keys made before this one came from a weaker generator: all are made anew.
UPDATE users SET notify_key = replace(gen_random_uuid()::text, '-', '');

CREATE FUNCTION notify_database_change() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    key TEXT;
  BEGIN
    IF NEW.scope NOT IN (2, 3) THEN RETURN NULL; END IF;
    SELECT notify_key INTO key FROM ck.users WHERE user_id = NEW.user_id;
    IF key IS NOT NULL THEN
      PERFORM pg_notify('ck_' || key, CASE NEW.scope WHEN 2 THEN 'private' ELSE 'shared' END);
    END IF;
    RETURN NULL;
  END
  $$;
REVOKE ALL ON FUNCTION notify_database_change() FROM PUBLIC;

CREATE TRIGGER notify_change AFTER UPDATE OF change_seq ON databases
  FOR EACH ROW WHEN (NEW.change_seq IS DISTINCT FROM OLD.change_seq)
  EXECUTE FUNCTION notify_database_change();
