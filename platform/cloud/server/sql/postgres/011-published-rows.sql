SET LOCAL search_path = ck;

-- Whether the role running a statement is a client's: the users' login
-- roles are members of ck_user. Definer functions run as the schema's owner.
CREATE OR REPLACE FUNCTION client_statement() RETURNS BOOLEAN
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp
  AS $$
    SELECT EXISTS (SELECT 1 FROM pg_auth_members m
                   JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles r ON r.oid = m.member
                   WHERE g.rolname = 'ck_user' AND r.rolname = current_user)
  $$;

-- A zone's counters only move on, and only through the service's functions
-- for clients: a lowered counter would hand out a change tag again.
CREATE OR REPLACE FUNCTION guard_zone_counters() RETURNS trigger
  LANGUAGE plpgsql SET search_path = ck, pg_temp
  AS $$
  BEGIN
    IF NEW.change_seq < OLD.change_seq OR NEW.floor_seq < OLD.floor_seq
       OR ((NEW.change_seq, NEW.floor_seq) IS DISTINCT FROM (OLD.change_seq, OLD.floor_seq)
           AND ck.client_statement()) THEN
      RAISE EXCEPTION 'a zone''s counters move only forward, through the service'
        USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END
  $$;
DROP TRIGGER IF EXISTS guard_counters ON zones;
CREATE TRIGGER guard_counters BEFORE UPDATE ON zones
  FOR EACH ROW EXECUTE FUNCTION guard_zone_counters();

-- A field keeps its name, its type and its index once made; a type keeps
-- its record-name index: saves of everyone rely on them.
CREATE OR REPLACE FUNCTION guard_schema_field() RETURNS trigger
  LANGUAGE plpgsql SET search_path = ck, pg_temp
  AS $$
  BEGIN
    IF (NEW.env, NEW.record_type, NEW.field, NEW.value_type)
         IS DISTINCT FROM (OLD.env, OLD.record_type, OLD.field, OLD.value_type)
       OR NEW.queryable < OLD.queryable THEN
      RAISE EXCEPTION 'field % of % keeps its type and index', OLD.field, OLD.record_type
        USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END
  $$;
DROP TRIGGER IF EXISTS guard_field ON schema_fields;
CREATE TRIGGER guard_field BEFORE UPDATE ON schema_fields
  FOR EACH ROW EXECUTE FUNCTION guard_schema_field();
CREATE OR REPLACE FUNCTION guard_schema_type() RETURNS trigger
  LANGUAGE plpgsql SET search_path = ck, pg_temp
  AS $$
  BEGIN
    IF (NEW.env, NEW.record_type) IS DISTINCT FROM (OLD.env, OLD.record_type)
       OR NEW.record_name_queryable < OLD.record_name_queryable THEN
      RAISE EXCEPTION 'record type % keeps its index', OLD.record_type USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END
  $$;
DROP TRIGGER IF EXISTS guard_type ON schema_types;
CREATE TRIGGER guard_type BEFORE UPDATE ON schema_types
  FOR EACH ROW EXECUTE FUNCTION guard_schema_type();

-- What is kept for a public record is written by the record's creator alone;
-- a public record references only records of its own creator.
DO $$
DECLARE
  kept TEXT;
  mine TEXT;
  target TEXT;
BEGIN
  FOREACH kept IN ARRAY ARRAY['record_index', 'record_refs', 'record_assets'] LOOP
    mine := format(
      'zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()) OR '
      '(zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = 0) AND EXISTS ('
      'SELECT 1 FROM records r WHERE r.zone_pk = %1$I.zone_pk '
      'AND r.record_name = %1$I.record_name AND r.created_by = me()))', kept);
    target := mine;
    IF kept = 'record_refs' THEN
      target := 'zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = me()) OR '
        '(zone_pk IN (SELECT zone_pk FROM zones WHERE owner_id = 0) AND EXISTS ('
        'SELECT 1 FROM records r WHERE r.zone_pk = record_refs.zone_pk '
        'AND r.record_name = record_refs.record_name AND r.created_by = me()) AND EXISTS ('
        'SELECT 1 FROM records t WHERE t.zone_pk = record_refs.zone_pk '
        'AND t.record_name = record_refs.target_name AND t.created_by = me()))';
    END IF;
    EXECUTE format('DROP POLICY IF EXISTS written ON %I', kept);
    EXECUTE format('DROP POLICY IF EXISTS changed ON %I', kept);
    EXECUTE format('DROP POLICY IF EXISTS removed ON %I', kept);
    EXECUTE format('CREATE POLICY written ON %I FOR INSERT TO ck_user WITH CHECK (%s)', kept,
                   target);
    EXECUTE format('CREATE POLICY changed ON %I FOR UPDATE TO ck_user USING (%s) WITH CHECK (%s)',
                   kept, mine, target);
    EXECUTE format('CREATE POLICY removed ON %I FOR DELETE TO ck_user USING (%s)', kept, mine);
  END LOOP;
END
$$;

-- Whether the owner holds bytes of that size under that hash, for those who
-- may upload for the owner: a blob row stands for stored bytes only.
CREATE OR REPLACE FUNCTION blob_stored(environment TEXT, owner BIGINT, hash TEXT, bytes BIGINT)
  RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
    SELECT (owner = ck.me() OR owner = 0 OR owner IN (SELECT ck.writable_owners()))
       AND coalesce(sum(octet_length(data)), 0) = bytes
       AND (count(*) > 0 OR hash = encode(sha256(''::bytea), 'hex'))
    FROM ck.blob_chunks WHERE env = environment AND owner_id = owner AND sha256 = hash
  $$;
REVOKE ALL ON FUNCTION blob_stored(TEXT, BIGINT, TEXT, BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION blob_stored(TEXT, BIGINT, TEXT, BIGINT) TO ck_user;

-- Public blobs are read by all; their bytes come in under incoming names
-- alone, take their hash only through name_incoming_blob, and stay.
DROP POLICY IF EXISTS owner ON blob_chunks;
DROP POLICY IF EXISTS readable ON blob_chunks;
CREATE POLICY readable ON blob_chunks FOR SELECT TO ck_user
  USING (owner_id = me() OR (owner_id = 0 AND sha256 NOT LIKE 'incoming-%'));
DROP POLICY IF EXISTS written ON blob_chunks;
CREATE POLICY written ON blob_chunks FOR INSERT TO ck_user
  WITH CHECK (owner_id = me() OR (owner_id = 0 AND sha256 LIKE 'incoming-%'));
DROP POLICY IF EXISTS changed ON blob_chunks;
CREATE POLICY changed ON blob_chunks FOR UPDATE TO ck_user
  USING (owner_id = me()) WITH CHECK (owner_id = me());
DROP POLICY IF EXISTS removed ON blob_chunks;
CREATE POLICY removed ON blob_chunks FOR DELETE TO ck_user USING (owner_id = me());

DROP POLICY IF EXISTS owner ON blobs;
DROP POLICY IF EXISTS readable ON blobs;
CREATE POLICY readable ON blobs FOR SELECT TO ck_user
  USING (owner_id = me() OR owner_id = 0 OR uploader_id = me());
DROP POLICY IF EXISTS written ON blobs;
CREATE POLICY written ON blobs FOR INSERT TO ck_user
  WITH CHECK (uploader_id = me() AND
              (owner_id = me() OR (owner_id = 0 AND blob_stored(env, owner_id, sha256, size))));
DROP POLICY IF EXISTS changed ON blobs;
CREATE POLICY changed ON blobs FOR UPDATE TO ck_user
  USING (owner_id = me()) WITH CHECK (owner_id = me());
DROP POLICY IF EXISTS removed ON blobs;
CREATE POLICY removed ON blobs FOR DELETE TO ck_user USING (owner_id = me());
DROP POLICY IF EXISTS participant_uploaded ON blobs;
CREATE POLICY participant_uploaded ON blobs FOR INSERT TO ck_user
  WITH CHECK (uploader_id = me() AND owner_id IN (SELECT writable_owners())
              AND blob_stored(env, owner_id, sha256, size));

-- The chunks read under an incoming name take the hash only when their
-- bytes have it: numbered from 0, whole chunks of 1 MiB but the last. They
-- go instead when the owner holds that hash already.
CREATE OR REPLACE FUNCTION name_incoming_blob(environment TEXT, owner BIGINT, incoming TEXT,
                                              hash TEXT)
  RETURNS VOID
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    chunks BIGINT;
    last INTEGER;
    uneven BIGINT;
    held TEXT;
  BEGIN
    IF incoming NOT LIKE 'incoming-%'
       OR NOT (owner = ck.me() OR owner = 0 OR owner IN (SELECT ck.writable_owners())) THEN
      RETURN;
    END IF;
    SELECT count(*), max(chunk_no) INTO chunks, last FROM ck.blob_chunks
      WHERE env = environment AND owner_id = owner AND sha256 = incoming;
    IF chunks = 0 THEN RETURN; END IF;
    SELECT count(*) INTO uneven FROM ck.blob_chunks
      WHERE env = environment AND owner_id = owner AND sha256 = incoming
        AND chunk_no < last AND octet_length(data) <> 1048576;
    IF last <> chunks - 1 OR uneven > 0 THEN
      RAISE EXCEPTION 'incoming blob % is not whole', incoming USING ERRCODE = '22000';
    END IF;
    SELECT encode(sha256(string_agg(data, ''::bytea ORDER BY chunk_no)), 'hex') INTO held
      FROM ck.blob_chunks WHERE env = environment AND owner_id = owner AND sha256 = incoming;
    IF held IS DISTINCT FROM hash THEN
      RAISE EXCEPTION 'incoming blob % does not have hash %', incoming, hash
        USING ERRCODE = '22000';
    END IF;
    IF EXISTS (SELECT 1 FROM ck.blob_chunks
               WHERE env = environment AND owner_id = owner AND sha256 = hash) THEN
      DELETE FROM ck.blob_chunks WHERE env = environment AND owner_id = owner AND sha256 = incoming;
    ELSE
      UPDATE ck.blob_chunks SET sha256 = hash
        WHERE env = environment AND owner_id = owner AND sha256 = incoming;
    END IF;
  END
  $$;
