SET LOCAL search_path = ck;

-- Blob rows are counted against a quota one transaction at a time: each
-- check holds its payer's quota lock until its transaction ends, so one that
-- waits counts the bytes the one before it committed (a transaction that
-- reads an older snapshot is refused, as it would not see them). The lock is
-- not the owner's blob lock, which imports hold shared until they commit.
CREATE OR REPLACE FUNCTION blob_within_quota() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    payer BIGINT := CASE WHEN NEW.owner_id = 0 THEN NEW.uploader_id ELSE NEW.owner_id END;
    quota BIGINT;
    used BIGINT;
  BEGIN
    -- The signed-in role's, a user's: the administrator's tools write past it.
    IF NOT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                   JOIN pg_roles r ON r.oid = m.member
                   WHERE g.rolname = 'ck_user' AND r.rolname = session_user) THEN
      RETURN NULL;
    END IF;
    SELECT quota_bytes INTO quota FROM ck.users WHERE user_id = payer;
    IF quota IS NULL THEN RETURN NULL; END IF;
    IF current_setting('transaction_isolation') <> 'read committed' THEN
      RAISE EXCEPTION 'blobs are counted in read committed transactions alone'
        USING ERRCODE = '40001';
    END IF;
    PERFORM pg_advisory_xact_lock(7424504, hashtext(NEW.env || '/' || payer::text));
    used := (SELECT coalesce(sum(r.field_bytes), 0) FROM ck.records r
               JOIN ck.zones z ON z.zone_pk = r.zone_pk
               WHERE z.env = NEW.env AND z.owner_id = payer AND r.deleted = 0)
          + (SELECT coalesce(sum(r.field_bytes), 0) FROM ck.records r
               JOIN ck.zones z ON z.zone_pk = r.zone_pk
               WHERE z.env = NEW.env AND z.owner_id = 0 AND r.created_by = payer
                 AND r.deleted = 0)
          + (SELECT coalesce(sum(size), 0) FROM ck.blobs
               WHERE env = NEW.env AND owner_id = payer)
          + (SELECT coalesce(sum(size), 0) FROM ck.blobs
               WHERE env = NEW.env AND owner_id = 0 AND uploader_id = payer);
    IF used > quota THEN
      RAISE EXCEPTION 'Quota exceeded' USING ERRCODE = 'QM025';
    END IF;
    RETURN NULL;
  END
  $$;
REVOKE ALL ON FUNCTION blob_within_quota() FROM PUBLIC;
