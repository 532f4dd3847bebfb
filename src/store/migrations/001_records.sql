-- The shared records of every bench: update records, settings captures and
-- kept captures. Ids are made by the bench that wrote the entry, so an
-- entry sent twice is added once.
CREATE TABLE orlobsl_schema (
  version integer NOT NULL
);
INSERT INTO orlobsl_schema (version) VALUES (0);

CREATE TABLE update_records (
  entry_id text PRIMARY KEY,
  bench text NOT NULL,
  sent_at timestamptz NOT NULL DEFAULT now(),
  time text NOT NULL,           -- the bench's local start time, 2026-12-12T23:05:11
  port text NOT NULL,
  product text NOT NULL,
  serial_number text NOT NULL,  -- '' when the instrument showed none
  record jsonb NOT NULL         -- the whole record, as the bench's history file holds it
);

CREATE TABLE settings_captures (
  entry_id text PRIMARY KEY,
  bench text NOT NULL,
  sent_at timestamptz NOT NULL DEFAULT now(),
  time text NOT NULL,
  product text NOT NULL,
  serial_number text NOT NULL,
  port text NOT NULL,
  file_text text NOT NULL       -- the settings file
);

CREATE TABLE kept_captures (
  uid text PRIMARY KEY,
  bench text NOT NULL,          -- the bench that kept it
  product text NOT NULL,
  serial_before text NOT NULL,
  serial_after text NOT NULL,
  time text NOT NULL,
  port text NOT NULL,
  interrupted boolean NOT NULL,
  reason text NOT NULL,
  file_text text NOT NULL,
  state text NOT NULL DEFAULT 'waiting' CHECK (state IN ('waiting', 'restored', 'retired')),
  claim text,                   -- the run restoring it: pid@machine#run
  claimed_at timestamptz,
  ended_by text,                -- the bench that restored or retired it
  ended_at timestamptz
);
