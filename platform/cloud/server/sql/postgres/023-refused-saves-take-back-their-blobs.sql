SET LOCAL search_path = ck;

-- When an import made a blob's row; bytes sent again leave it.
ALTER TABLE blobs ADD COLUMN IF NOT EXISTS made_at DOUBLE PRECISION;

-- A blob the caller's import made at `at` for a save that then kept nothing
-- of it goes at once, bytes and row, under the owner's blob lock alone, when
-- no record holds it and nobody sent its bytes again since.
CREATE OR REPLACE FUNCTION take_back_blob(environment TEXT, owner BIGINT, hash TEXT,
                                          at DOUBLE PRECISION)
  RETURNS VOID
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  BEGIN
    IF NOT (owner = ck.me() OR owner = 0 OR owner IN (SELECT ck.writable_owners())) THEN
      RETURN;
    END IF;
    PERFORM pg_advisory_xact_lock(7424503, hashtext(environment || '/' || owner::text));
    DELETE FROM ck.blobs b WHERE b.env = environment AND b.owner_id = owner AND b.sha256 = hash
      AND b.created_at = at AND b.made_at = at AND b.uploader_id = ck.me()
      AND NOT EXISTS (SELECT 1 FROM ck.record_assets a JOIN ck.zones z ON z.zone_pk = a.zone_pk
                      WHERE a.sha256 = hash AND z.env = environment AND z.owner_id = owner);
    IF FOUND THEN
      DELETE FROM ck.blob_chunks WHERE env = environment AND owner_id = owner AND sha256 = hash;
      DELETE FROM ck.blob_senders WHERE env = environment AND owner_id = owner AND sha256 = hash;
    END IF;
  END
  $$;
REVOKE ALL ON FUNCTION take_back_blob(TEXT, BIGINT, TEXT, DOUBLE PRECISION) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION take_back_blob(TEXT, BIGINT, TEXT, DOUBLE PRECISION) TO ck_user;
