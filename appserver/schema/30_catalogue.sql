-- Document categories, bill types, management object types and query schemes.
CREATE TABLE XTYWDJFENLEI (
  KeyID     VARCHAR(20) NOT NULL PRIMARY KEY,
  ParentID  VARCHAR(20),
  Title     VARCHAR(60) NOT NULL,
  ItemLevel INTEGER     NOT NULL,
  code      VARCHAR(20) NOT NULL,
  gdbz      INTEGER     DEFAULT 0,
  tybz      INTEGER     DEFAULT 0
);

CREATE TABLE XTYWDJTYPE (
  TYPEID   VARCHAR(20) NOT NULL PRIMARY KEY,
  TYPENAME VARCHAR(60) NOT NULL,
  FENLEI   VARCHAR(20),
  BillType INTEGER,
  tybz     INTEGER DEFAULT 0
);

CREATE TABLE xtgldxlx (
  dxlxid   INTEGER     NOT NULL PRIMARY KEY,
  dxlxname VARCHAR(60) NOT NULL,
  flbh     VARCHAR(20),
  tybz     INTEGER DEFAULT 0
);

CREATE TABLE query_schema (
  s_id       VARCHAR(20) NOT NULL PRIMARY KEY,
  s_name     VARCHAR(80) NOT NULL,
  IS_DELETED INTEGER DEFAULT 0
);
