-- A module's own menu table in the per-module-table layout, named by the module's MKJC
-- followed by MAINMENU; the displaytype column exists only for the modules that have it.
CREATE TABLE {{TABLE}} (
  BM                  VARCHAR(20) NOT NULL PRIMARY KEY,
  MENUNAME            VARCHAR(64),
  FUNC                INTEGER,
  PAGEURL             VARCHAR(800),
  imageUrl            VARCHAR(400),
  WEBBZ               INTEGER,
  HIDE                INTEGER DEFAULT 0,
  OPENMODEL           INTEGER DEFAULT 0,
  TYFUNC              INTEGER,
  USEPLUGINNO         INTEGER,
  {{DISPLAYTYPE}}FUNCPARAMSANDVALUES VARCHAR(1000)
);
