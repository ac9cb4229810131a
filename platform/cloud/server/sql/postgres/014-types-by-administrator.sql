SET LOCAL search_path = ck;

-- Record types are the administrator's: users' saves add fields to the
-- types Development has, never a type.
DROP POLICY IF EXISTS development ON schema_types;
DROP POLICY IF EXISTS development_update ON schema_types;
REVOKE INSERT, UPDATE ON schema_types FROM ck_user;
DROP POLICY IF EXISTS development ON schema_fields;
CREATE POLICY development ON schema_fields FOR INSERT TO ck_user
  WITH CHECK (env = 'development' AND EXISTS (
    SELECT 1 FROM schema_types t WHERE t.env = schema_fields.env
      AND t.record_type = schema_fields.record_type));
