-- System parameters (the database edition) and user configurations (the menu show style).
CREATE TABLE xtcs (
  csmc VARCHAR(40) NOT NULL PRIMARY KEY,
  csz  VARCHAR(200),
  csms VARCHAR(100)
);

CREATE TABLE xtuserconfig (
  configname  VARCHAR(40) NOT NULL PRIMARY KEY,
  configvalue VARCHAR(200),
  configdesc  VARCHAR(100)
);
