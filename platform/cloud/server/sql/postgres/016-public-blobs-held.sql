SET LOCAL search_path = ck;

-- A public blob is read while a live public record holds it, as the public
-- reader reads it: an unpublished gallery's photos leave the public site at
-- once, and the administrator's collection removes them. Its uploader still
-- sees the row of what they sent.
DROP POLICY IF EXISTS readable ON blob_chunks;
CREATE POLICY readable ON blob_chunks FOR SELECT TO ck_user
  USING (owner_id = me() OR (owner_id = 0 AND sha256 NOT LIKE 'incoming-%' AND EXISTS (
    SELECT 1 FROM record_assets a JOIN zones z ON z.zone_pk = a.zone_pk
    WHERE a.sha256 = blob_chunks.sha256 AND z.owner_id = 0 AND z.env = blob_chunks.env)));
DROP POLICY IF EXISTS readable ON blobs;
CREATE POLICY readable ON blobs FOR SELECT TO ck_user
  USING (owner_id = me() OR uploader_id = me() OR (owner_id = 0 AND EXISTS (
    SELECT 1 FROM record_assets a JOIN zones z ON z.zone_pk = a.zone_pk
    WHERE a.sha256 = blobs.sha256 AND z.owner_id = 0 AND z.env = blobs.env)));

-- Whether the owner keeps a row for the blob, for those who may write for
-- the owner: a save holds it under the owner's blob lock, whoever uploaded it.
CREATE OR REPLACE FUNCTION blob_recorded(environment TEXT, owner BIGINT, hash TEXT)
  RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT (owner = ck.me() OR owner = 0 OR owner IN (SELECT ck.writable_owners()))
       AND EXISTS (SELECT 1 FROM ck.blobs
                   WHERE env = environment AND owner_id = owner AND sha256 = hash)
  $$;
REVOKE ALL ON FUNCTION blob_recorded(TEXT, BIGINT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION blob_recorded(TEXT, BIGINT, TEXT) TO ck_user;
