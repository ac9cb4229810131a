-- A zone's share: its link token and link access, and the people it lists.
-- A participant's key stays theirs for as long as the share lists them.
CREATE TABLE shares (
  zone_pk INTEGER PRIMARY KEY REFERENCES zones ON DELETE CASCADE,
  url_token TEXT NOT NULL UNIQUE,
  public_permission INTEGER NOT NULL
);

CREATE TABLE participants (
  participant_id INTEGER PRIMARY KEY AUTOINCREMENT,
  zone_pk INTEGER NOT NULL REFERENCES shares ON DELETE CASCADE,
  user_id INTEGER NOT NULL,
  email TEXT,
  phone TEXT,
  role INTEGER NOT NULL,
  permission INTEGER NOT NULL,
  acceptance INTEGER NOT NULL,
  UNIQUE (zone_pk, user_id)
);
