SET LOCAL search_path = ck;

-- Bytes sent again count as stored at `at`, for whoever may upload them for
-- the owner: the owner, anyone for the public zone, a participant for the
-- owner of a zone they may write. Row security lets the owner alone change a
-- blob's row, so the others' uploads left its old time, and a collection
-- before their save took the bytes it was about to hold. The chunks just
-- read under the incoming name go; those of anyone but the owner must hold
-- the bytes of that hash (checked as name_incoming_blob checks them), so
-- nobody keeps bytes they do not have from being collected.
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
    END IF;
    UPDATE ck.blobs SET created_at = at
      WHERE env = environment AND owner_id = owner AND sha256 = hash AND created_at < at;
  END
  $$;
REVOKE ALL ON FUNCTION blob_sent_again(TEXT, BIGINT, TEXT, TEXT, DOUBLE PRECISION) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION blob_sent_again(TEXT, BIGINT, TEXT, TEXT, DOUBLE PRECISION) TO ck_user;
