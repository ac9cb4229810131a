-- When an import made a blob's row, which bytes sent again leave: a save
-- refused takes back only the blobs its own import made.
ALTER TABLE blobs ADD COLUMN made_at REAL;
