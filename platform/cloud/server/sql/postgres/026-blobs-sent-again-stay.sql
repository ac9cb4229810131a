SET LOCAL search_path = ck;

-- Bytes sent again as 021 counts them, at `at` or later, and no longer as
-- made by one import: a request that takes back what its import made never
-- takes bytes another request sent again, at whatever clock value.
CREATE OR REPLACE FUNCTION blob_sent_again(environment TEXT, owner BIGINT, incoming TEXT, hash TEXT,
                                at DOUBLE PRECISION)
  RETURNS VOID
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  BEGIN
    IF incoming NOT LIKE 'incoming-%'
       OR NOT (owner = ck.me() OR owner = 0 OR owner IN (SELECT ck.writable_owners())) THEN
      RETURN;
    END IF;
    IF owner = ck.me() THEN
      DELETE FROM ck.blob_chunks WHERE env = environment AND owner_id = owner AND sha256 = incoming;
    ELSE
      IF NOT EXISTS (SELECT 1 FROM ck.blob_chunks
                     WHERE env = environment AND owner_id = owner AND sha256 = incoming)
         AND hash IS DISTINCT FROM encode(sha256(''::bytea), 'hex') THEN
        RETURN;
      END IF;
      PERFORM ck.name_incoming_blob(environment, owner, incoming, hash);
      INSERT INTO ck.blob_senders (env, owner_id, sha256, user_id)
        SELECT environment, owner, hash, ck.me() WHERE EXISTS (
          SELECT 1 FROM ck.blobs WHERE env = environment AND owner_id = owner AND sha256 = hash)
        ON CONFLICT DO NOTHING;
    END IF;
    UPDATE ck.blobs SET created_at = greatest(created_at, at), made_at = NULL
      WHERE env = environment AND owner_id = owner AND sha256 = hash;
  END
  $$;
