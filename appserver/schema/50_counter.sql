-- Counters of getAutoProduceID: the last number handed out per key and field.
CREATE TABLE appserver_counter (
  counter_key   VARCHAR(100) NOT NULL,
  counter_field VARCHAR(60)  NOT NULL COLLATE NOCASE,
  last_value    INTEGER      NOT NULL,
  PRIMARY KEY (counter_key, counter_field)
);
