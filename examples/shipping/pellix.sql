-- The central store of the shipping examples: one row per record.
--
-- pellix_lines: records of plain or numbered line files, as rsyslog's imfile reads them
-- (rsyslog-pellix-lines.conf): the file they came from and the record's text, the lines of a
-- message of several lines joined by line feeds.
-- pellix_records: records of pellix-cat --json (rsyslog-pellix-json.conf), field by field, and
-- the object itself, which `pellix-cat --verify --json-input` checks.
CREATE TABLE IF NOT EXISTS pellix_lines (
    id       bigserial PRIMARY KEY,
    received timestamptz NOT NULL DEFAULT now(),
    file     text NOT NULL,
    line     text NOT NULL
);

CREATE TABLE IF NOT EXISTS pellix_records (
    id        bigserial PRIMARY KEY,
    received  timestamptz NOT NULL DEFAULT now(),
    storage   text,
    day       text,         -- the day of the file the record was read from, yyyymmdd
    seq       bigint,       -- its number of the day; null for an unnumbered series
    moment    timestamptz,  -- its local time with the offset then in force
    level     text,
    tag       text,
    message   text,
    json      text NOT NULL
);

-- Every record arrived exactly once when, per storage and day, the numbers run from 1 to
-- their count without a repeat:
--   SELECT storage, day, count(*), count(DISTINCT seq), max(seq)
--   FROM pellix_records GROUP BY storage, day;
