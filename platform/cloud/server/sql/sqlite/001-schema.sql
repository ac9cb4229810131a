CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE users (
  user_id INTEGER PRIMARY KEY,
  record_name TEXT NOT NULL UNIQUE,
  pg_role TEXT,
  email TEXT UNIQUE,
  phone TEXT UNIQUE,
  given_name TEXT,
  family_name TEXT,
  quota_bytes INTEGER,
  disabled INTEGER NOT NULL DEFAULT 0,
  notify_key TEXT
);

CREATE TABLE databases (
  db_id INTEGER PRIMARY KEY,
  env TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  scope INTEGER NOT NULL,
  change_seq INTEGER NOT NULL DEFAULT 0,
  floor_seq INTEGER NOT NULL DEFAULT 0,
  UNIQUE (env, user_id, scope)
);

CREATE TABLE zones (
  zone_pk INTEGER PRIMARY KEY AUTOINCREMENT,
  env TEXT NOT NULL,
  owner_id INTEGER NOT NULL,
  zone_name TEXT NOT NULL,
  change_seq INTEGER NOT NULL DEFAULT 0,
  floor_seq INTEGER NOT NULL DEFAULT 0,
  UNIQUE (env, owner_id, zone_name)
);

CREATE TABLE zone_stamps (
  db_id INTEGER NOT NULL,
  zone_pk INTEGER NOT NULL,
  db_seq INTEGER NOT NULL,
  PRIMARY KEY (db_id, zone_pk)
);
CREATE INDEX zone_stamps_seq ON zone_stamps (db_id, db_seq);

CREATE TABLE db_events (
  db_id INTEGER NOT NULL,
  db_seq INTEGER NOT NULL,
  zone_name TEXT NOT NULL,
  owner_id INTEGER NOT NULL,
  reason TEXT NOT NULL,
  PRIMARY KEY (db_id, db_seq)
);

CREATE TABLE records (
  zone_pk INTEGER NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_name TEXT NOT NULL,
  record_type TEXT NOT NULL,
  seq INTEGER NOT NULL,
  change_tag TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  fields TEXT NOT NULL,
  field_bytes INTEGER NOT NULL,
  created_at REAL NOT NULL,
  created_by INTEGER NOT NULL,
  modified_at REAL NOT NULL,
  modified_by INTEGER NOT NULL,
  PRIMARY KEY (zone_pk, record_name)
) WITHOUT ROWID;
CREATE INDEX records_seq ON records (zone_pk, seq);
CREATE INDEX records_type ON records (zone_pk, record_type, record_name) WHERE deleted = 0;

CREATE TABLE record_index (
  zone_pk INTEGER NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_type TEXT NOT NULL,
  field TEXT NOT NULL,
  value TEXT NOT NULL,
  record_name TEXT NOT NULL,
  PRIMARY KEY (zone_pk, record_type, field, value, record_name)
) WITHOUT ROWID;
CREATE INDEX record_index_record ON record_index (zone_pk, record_name);

CREATE TABLE record_refs (
  zone_pk INTEGER NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_name TEXT NOT NULL,
  target_name TEXT NOT NULL,
  PRIMARY KEY (zone_pk, record_name, target_name)
) WITHOUT ROWID;
CREATE INDEX record_refs_target ON record_refs (zone_pk, target_name);

CREATE TABLE record_assets (
  zone_pk INTEGER NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  PRIMARY KEY (zone_pk, record_name, sha256)
) WITHOUT ROWID;
CREATE INDEX record_assets_sha ON record_assets (sha256);

CREATE TABLE blobs (
  env TEXT NOT NULL,
  owner_id INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  uploader_id INTEGER NOT NULL,
  created_at REAL NOT NULL,
  PRIMARY KEY (env, owner_id, sha256)
);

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
