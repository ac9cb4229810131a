SET LOCAL search_path = ck;

-- A participant changes a shared zone's records and what is kept for them
-- through put_shared_record alone, which writes them as the service's saves
-- and deletions do; statements of their own change none of those rows.
DO $$
DECLARE
  kept TEXT;
BEGIN
  FOREACH kept IN ARRAY ARRAY['records', 'record_index', 'record_refs', 'record_assets'] LOOP
    EXECUTE format('DROP POLICY IF EXISTS participant_written ON %I', kept);
    EXECUTE format('DROP POLICY IF EXISTS participant_changed ON %I', kept);
    EXECUTE format('DROP POLICY IF EXISTS participant_removed ON %I', kept);
  END LOOP;
END
$$;

-- Those who sent the bytes of a blob the owner held already: their saves may
-- name it, as an uploader's may name what they uploaded. Read and written
-- by the service's functions alone.
CREATE TABLE IF NOT EXISTS blob_senders (
  env TEXT NOT NULL,
  owner_id BIGINT NOT NULL,
  sha256 TEXT NOT NULL,
  user_id BIGINT NOT NULL,
  PRIMARY KEY (env, owner_id, sha256, user_id)
);
ALTER TABLE blob_senders ENABLE ROW LEVEL SECURITY;

-- The hashes of the blobs a record's fields hold (fields as FieldCodec
-- writes them: an asset {"t":"a","v":{"sha256":…}}, a list of assets
-- {"t":"l","v":{"et":"a","v":[…]}}).
CREATE OR REPLACE FUNCTION record_hashes(fields TEXT) RETURNS SETOF TEXT
  LANGUAGE sql IMMUTABLE SET search_path = ck, pg_temp
  AS $$
    SELECT DISTINCT hash FROM (
      SELECT f.value -> 'v' ->> 'sha256' AS hash FROM jsonb_each(fields::jsonb) f
        WHERE f.value ->> 't' = 'a'
      UNION ALL
      SELECT e ->> 'sha256' FROM jsonb_each(fields::jsonb) f, jsonb_array_elements(
        CASE WHEN f.value ->> 't' = 'l' AND f.value -> 'v' ->> 'et' = 'a'
               AND jsonb_typeof(f.value -> 'v' -> 'v') = 'array'
             THEN f.value -> 'v' -> 'v' ELSE '[]'::jsonb END) e) found
    WHERE hash IS NOT NULL
  $$;

-- Whether the caller may name the owner's blob in a record: they uploaded
-- its bytes or sent them again, or a live record of a zone of the owner's
-- whose share they accepted holds it.
CREATE OR REPLACE FUNCTION blob_brought(environment TEXT, owner BIGINT, hash TEXT)
  RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT EXISTS (SELECT 1 FROM ck.blobs WHERE env = environment AND owner_id = owner
                     AND sha256 = hash AND uploader_id = ck.me())
        OR EXISTS (SELECT 1 FROM ck.blob_senders WHERE env = environment AND owner_id = owner
                     AND sha256 = hash AND user_id = ck.me())
        OR EXISTS (SELECT 1 FROM ck.record_assets a
                   JOIN ck.records r ON r.zone_pk = a.zone_pk AND r.record_name = a.record_name
                   JOIN ck.zones z ON z.zone_pk = a.zone_pk
                   WHERE a.sha256 = hash AND r.deleted = 0 AND z.env = environment
                     AND z.owner_id = owner AND a.zone_pk IN (SELECT ck.accepted_zones()))
  $$;
REVOKE ALL ON FUNCTION blob_brought(TEXT, BIGINT, TEXT) FROM PUBLIC;

-- A participant's save or deletion of one record of a zone they may write:
-- the row takes the zone's number just taken (next_zone_seq) and keeps the
-- creator of a live record, a deletion leaves a tombstone that holds
-- nothing, and the blobs the record holds are read from its fields, each
-- held by the owner and one the record held already or the caller may name.
-- `entries` is a JSON array of [field, value] pairs, `targets` a JSON array
-- of the record names its deleteSelf references point at.
CREATE OR REPLACE FUNCTION put_shared_record(zone BIGINT, name TEXT, kind TEXT, number BIGINT,
                                             tag TEXT, dead INTEGER, body TEXT, bytes BIGINT,
                                             at DOUBLE PRECISION, entries TEXT, targets TEXT)
  RETURNS VOID
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    caller BIGINT := ck.me();
    target RECORD;
    stored RECORD;
    live BOOLEAN := false;
    hash TEXT;
  BEGIN
    SELECT z.env, z.owner_id, z.change_seq INTO target FROM ck.zones z
      WHERE z.zone_pk = zone AND zone IN (SELECT ck.writable_zones());
    IF NOT FOUND THEN
      RAISE EXCEPTION 'zone % is not written by the caller', zone USING ERRCODE = '42501';
    END IF;
    IF number IS DISTINCT FROM target.change_seq OR kind = 'cloudkit.share'
       OR name = 'cloudkit.zoneshare' OR dead NOT IN (0, 1)
       OR EXISTS (SELECT 1 FROM ck.records r WHERE r.zone_pk = zone AND r.seq >= number
                    AND r.record_name <> name) THEN
      RAISE EXCEPTION 'record % is not written as the service writes it', name
        USING ERRCODE = '42501';
    END IF;
    SELECT * INTO stored FROM ck.records r WHERE r.zone_pk = zone AND r.record_name = name
      FOR UPDATE;
    live := FOUND AND stored.deleted = 0;
    IF live AND stored.record_type <> kind THEN
      RAISE EXCEPTION 'record % is of type %', name, stored.record_type USING ERRCODE = '42501';
    END IF;
    IF dead = 1 AND (body <> '{}' OR bytes <> 0 OR entries::jsonb <> '[]'::jsonb
                     OR targets::jsonb <> '[]'::jsonb) THEN
      RAISE EXCEPTION 'a tombstone keeps nothing' USING ERRCODE = '42501';
    END IF;
    FOR hash IN SELECT ck.record_hashes(body) LOOP
      IF NOT EXISTS (SELECT 1 FROM ck.blobs b WHERE b.env = target.env
                       AND b.owner_id = target.owner_id AND b.sha256 = hash)
         OR NOT (EXISTS (SELECT 1 FROM ck.record_assets a WHERE a.zone_pk = zone
                           AND a.record_name = name AND a.sha256 = hash)
                 OR ck.blob_brought(target.env, target.owner_id, hash)) THEN
        RAISE EXCEPTION 'blob % is not one the caller may name', hash USING ERRCODE = '42501';
      END IF;
    END LOOP;
    INSERT INTO ck.records (zone_pk, record_name, record_type, seq, change_tag, deleted, fields,
                            field_bytes, created_at, created_by, modified_at, modified_by)
      VALUES (zone, name, kind, number, tag, dead, body, bytes,
              CASE WHEN live THEN stored.created_at ELSE at END,
              CASE WHEN live THEN stored.created_by ELSE caller END, at, caller)
      ON CONFLICT (zone_pk, record_name) DO UPDATE SET record_type = excluded.record_type,
        seq = excluded.seq, change_tag = excluded.change_tag, deleted = excluded.deleted,
        fields = excluded.fields, field_bytes = excluded.field_bytes,
        created_at = excluded.created_at, created_by = excluded.created_by,
        modified_at = excluded.modified_at, modified_by = excluded.modified_by;
    DELETE FROM ck.record_index WHERE zone_pk = zone AND record_name = name;
    DELETE FROM ck.record_refs WHERE zone_pk = zone AND record_name = name;
    DELETE FROM ck.record_assets WHERE zone_pk = zone AND record_name = name;
    INSERT INTO ck.record_index (zone_pk, record_type, field, value, record_name)
      SELECT zone, kind, e ->> 0, e ->> 1, name FROM jsonb_array_elements(entries::jsonb) e
      ON CONFLICT DO NOTHING;
    INSERT INTO ck.record_refs (zone_pk, record_name, target_name)
      SELECT zone, name, t FROM jsonb_array_elements_text(targets::jsonb) t
      ON CONFLICT DO NOTHING;
    INSERT INTO ck.record_assets (zone_pk, record_name, sha256)
      SELECT zone, name, h FROM ck.record_hashes(body) h
      ON CONFLICT DO NOTHING;
  END
  $$;
REVOKE ALL ON FUNCTION put_shared_record(BIGINT, TEXT, TEXT, BIGINT, TEXT, INTEGER, TEXT, BIGINT,
                                         DOUBLE PRECISION, TEXT, TEXT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION put_shared_record(BIGINT, TEXT, TEXT, BIGINT, TEXT, INTEGER, TEXT, BIGINT,
                                            DOUBLE PRECISION, TEXT, TEXT) TO ck_user;

-- Bytes sent again as 020 counts them; one who sends the bytes of a blob
-- of another owner's is noted as its sender.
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
    UPDATE ck.blobs SET created_at = at
      WHERE env = environment AND owner_id = owner AND sha256 = hash AND created_at < at;
  END
  $$;

-- Those who accepted a share read the blobs that live records of its zone
-- hold.
CREATE OR REPLACE FUNCTION shared_blob(environment TEXT, owner BIGINT, hash TEXT) RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT EXISTS (SELECT 1 FROM ck.record_assets a JOIN ck.zones z ON z.zone_pk = a.zone_pk
                   JOIN ck.records r ON r.zone_pk = a.zone_pk AND r.record_name = a.record_name
                   WHERE a.sha256 = hash AND z.env = environment AND z.owner_id = owner
                     AND r.deleted = 0 AND a.zone_pk IN (SELECT ck.accepted_zones()))
  $$;
