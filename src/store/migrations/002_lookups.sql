-- What the history and the settings list look up by: serial number, bench
-- and time; and the waiting kept captures of a product.
CREATE INDEX update_records_by_serial ON update_records (serial_number, time);
CREATE INDEX update_records_by_time ON update_records (time);
CREATE INDEX settings_captures_by_serial ON settings_captures (serial_number, time);
CREATE INDEX kept_captures_waiting ON kept_captures (product) WHERE state = 'waiting';
