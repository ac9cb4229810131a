-- A record's fields go last: a large fields text spills onto overflow pages,
-- and every column stored after it would be read from there.
CREATE TABLE records_new (
  zone_pk INTEGER NOT NULL REFERENCES zones ON DELETE CASCADE,
  record_name TEXT NOT NULL,
  record_type TEXT NOT NULL,
  seq INTEGER NOT NULL,
  change_tag TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  field_bytes INTEGER NOT NULL,
  created_at REAL NOT NULL,
  created_by INTEGER NOT NULL,
  modified_at REAL NOT NULL,
  modified_by INTEGER NOT NULL,
  fields TEXT NOT NULL,
  PRIMARY KEY (zone_pk, record_name)
) WITHOUT ROWID;
INSERT INTO records_new (zone_pk, record_name, record_type, seq, change_tag, deleted, field_bytes,
                         created_at, created_by, modified_at, modified_by, fields)
  SELECT zone_pk, record_name, record_type, seq, change_tag, deleted, field_bytes, created_at,
         created_by, modified_at, modified_by, fields FROM records;
DROP TABLE records;
ALTER TABLE records_new RENAME TO records;
CREATE INDEX records_seq ON records (zone_pk, seq);
CREATE INDEX records_type ON records (zone_pk, record_type, record_name) WHERE deleted = 0;
