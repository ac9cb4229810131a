CREATE SCHEMA IF NOT EXISTS ck;
SET LOCAL search_path = ck;

CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE users (
  user_id BIGSERIAL PRIMARY KEY,
  record_name TEXT NOT NULL UNIQUE,
  pg_role TEXT,
  email TEXT UNIQUE,
  phone TEXT UNIQUE,
  given_name TEXT,
  family_name TEXT,
  quota_bytes BIGINT,
  disabled INTEGER NOT NULL DEFAULT 0,
  notify_key TEXT
);

CREATE TABLE databases (
  db_id BIGSERIAL PRIMARY KEY,
  env TEXT NOT NULL,
  user_id BIGINT NOT NULL,
  scope INTEGER NOT NULL,
  change_seq BIGINT NOT NULL DEFAULT 0,
  floor_seq BIGINT NOT NULL DEFAULT 0,
  UNIQUE (env, user_id, scope)
);

CREATE TABLE zones (
  zone_pk BIGSERIAL PRIMARY KEY,
  env TEXT NOT NULL,
  owner_id BIGINT NOT NULL,
  zone_name TEXT NOT NULL,
  change_seq BIGINT NOT NULL DEFAULT 0,
  floor_seq BIGINT NOT NULL DEFAULT 0,
  UNIQUE (env, owner_id, zone_name)
);

CREATE TABLE zone_stamps (
  db_id BIGINT NOT NULL,
  zone_pk BIGINT NOT NULL,
  db_seq BIGINT NOT NULL,
  PRIMARY KEY (db_id, zone_pk)
);
CREATE INDEX zone_stamps_seq ON zone_stamps (db_id, db_seq);

CREATE TABLE db_events (
  db_id BIGINT NOT NULL,
  db_seq BIGINT NOT NULL,
  zone_name TEXT NOT NULL,
  owner_id BIGINT NOT NULL,
  reason TEXT NOT NULL,
  PRIMARY KEY (db_id, db_seq)
);

CREATE TABLE records (
  zone_pk BIGINT NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_name TEXT NOT NULL,
  record_type TEXT NOT NULL,
  seq BIGINT NOT NULL,
  change_tag TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  fields TEXT NOT NULL,
  field_bytes BIGINT NOT NULL,
  created_at DOUBLE PRECISION NOT NULL,
  created_by BIGINT NOT NULL,
  modified_at DOUBLE PRECISION NOT NULL,
  modified_by BIGINT NOT NULL,
  PRIMARY KEY (zone_pk, record_name)
);
CREATE INDEX records_seq ON records (zone_pk, seq);
CREATE INDEX records_type ON records (zone_pk, record_type, record_name) WHERE deleted = 0;

CREATE TABLE record_index (
  zone_pk BIGINT NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_type TEXT NOT NULL,
  field TEXT NOT NULL,
  value TEXT NOT NULL,
  record_name TEXT NOT NULL,
  PRIMARY KEY (zone_pk, record_type, field, value, record_name)
);
CREATE INDEX record_index_record ON record_index (zone_pk, record_name);

CREATE TABLE record_refs (
  zone_pk BIGINT NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_name TEXT NOT NULL,
  target_name TEXT NOT NULL,
  PRIMARY KEY (zone_pk, record_name, target_name)
);
CREATE INDEX record_refs_target ON record_refs (zone_pk, target_name);

CREATE TABLE record_assets (
  zone_pk BIGINT NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  PRIMARY KEY (zone_pk, record_name, sha256)
);
CREATE INDEX record_assets_sha ON record_assets (sha256);

CREATE TABLE blobs (
  env TEXT NOT NULL,
  owner_id BIGINT NOT NULL,
  sha256 TEXT NOT NULL,
  size BIGINT NOT NULL,
  uploader_id BIGINT NOT NULL,
  created_at DOUBLE PRECISION NOT NULL,
  PRIMARY KEY (env, owner_id, sha256)
);

CREATE TABLE blob_chunks (
  env TEXT NOT NULL,
  owner_id BIGINT NOT NULL,
  sha256 TEXT NOT NULL,
  chunk_no INTEGER NOT NULL,
  data BYTEA NOT NULL,
  PRIMARY KEY (env, owner_id, sha256, chunk_no)
);
ALTER TABLE blob_chunks ALTER COLUMN data SET STORAGE EXTERNAL;

CREATE TABLE schema_types (
  env TEXT NOT NULL,
  record_type TEXT NOT NULL,
  record_name_queryable INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (env, record_type)
);

CREATE TABLE schema_fields (
  env TEXT NOT NULL,
  record_type TEXT NOT NULL,
  field TEXT NOT NULL,
  value_type TEXT NOT NULL,
  queryable INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (env, record_type, field)
);
