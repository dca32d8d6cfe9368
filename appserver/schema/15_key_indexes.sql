-- Indexes on the key lists saves find rows by, beyond the primary keys: a scan per row held
-- the write lock for minutes. Also added to the data sources of older data folders when the
-- server first opens them (each statement alone, where its table exists).
CREATE INDEX IF NOT EXISTS XTMENU_MKJC_BM ON XTMENU (MKJC, BM);
CREATE INDEX IF NOT EXISTS XTQX_QXDM ON XTQX (QXDM);
