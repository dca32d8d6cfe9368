-- Workflow assignments of bill types per unit, and the workflow definitions.
CREATE TABLE xtywdjflow (
  typeid INTEGER     NOT NULL,
  flowid VARCHAR(20) NOT NULL,
  DWDH   VARCHAR(20) NOT NULL,
  PRIMARY KEY (typeid, flowid, DWDH)
);

CREATE TABLE wf_workflow (
  flowid    VARCHAR(20) NOT NULL PRIMARY KEY,
  flowname  VARCHAR(80) NOT NULL,
  processid VARCHAR(40),
  flowstate INTEGER,
  ISOLD     INTEGER,
  flowdesc  VARCHAR(200)
);
