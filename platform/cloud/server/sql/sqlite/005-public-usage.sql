-- A user's usage counts the public records they made and the public blobs they uploaded.
CREATE INDEX records_creator ON records (zone_pk, created_by) WHERE deleted = 0;
CREATE INDEX blobs_uploader ON blobs (env, owner_id, uploader_id);
