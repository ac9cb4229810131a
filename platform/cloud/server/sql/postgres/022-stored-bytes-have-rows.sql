SET LOCAL search_path = ck;

-- Users' roles write bytes under incoming names alone and change them only
-- through the service's functions; a blob's row gives the size its chunks
-- have and changes only its time.
DROP POLICY IF EXISTS written ON blob_chunks;
CREATE POLICY written ON blob_chunks FOR INSERT TO ck_user
  WITH CHECK ((owner_id = me() OR owner_id = 0) AND sha256 LIKE 'incoming-%');
DROP POLICY IF EXISTS changed ON blob_chunks;
REVOKE UPDATE ON blob_chunks FROM ck_user;
DROP POLICY IF EXISTS written ON blobs;
CREATE POLICY written ON blobs FOR INSERT TO ck_user
  WITH CHECK (uploader_id = me() AND (owner_id = me() OR owner_id = 0)
              AND blob_stored(env, owner_id, sha256, size));
REVOKE UPDATE ON blobs FROM ck_user;
GRANT UPDATE (created_at) ON blobs TO ck_user;

-- Bytes stored at a transaction's end stand under a hash with the blob's
-- row, so the quota counts every byte kept: chunks still under an incoming
-- name, or under a hash without a row, fail the commit.
CREATE OR REPLACE FUNCTION chunk_kept_with_row() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  BEGIN
    IF EXISTS (SELECT 1 FROM ck.blob_chunks c WHERE c.env = NEW.env AND c.owner_id = NEW.owner_id
                 AND c.sha256 = NEW.sha256 AND c.chunk_no = NEW.chunk_no)
       AND (NEW.sha256 LIKE 'incoming-%' OR NOT EXISTS (
              SELECT 1 FROM ck.blobs b WHERE b.env = NEW.env AND b.owner_id = NEW.owner_id
                AND b.sha256 = NEW.sha256)) THEN
      RAISE EXCEPTION 'bytes under % are kept without their blob''s row', NEW.sha256
        USING ERRCODE = '42501';
    END IF;
    RETURN NULL;
  END
  $$;
REVOKE ALL ON FUNCTION chunk_kept_with_row() FROM PUBLIC;
DROP TRIGGER IF EXISTS kept_with_row ON blob_chunks;
CREATE CONSTRAINT TRIGGER kept_with_row AFTER INSERT OR UPDATE ON blob_chunks
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION chunk_kept_with_row();

-- A blob's row goes with its bytes, by the administrator's collection or
-- through take_back_blob.
DROP POLICY IF EXISTS removed ON blobs;
REVOKE DELETE ON blobs FROM ck_user;
