ALTER TABLE cluster_artifacts ADD COLUMN added_at TEXT;

UPDATE cluster_artifacts
SET added_at = installed_at
WHERE installed_at IS NOT NULL;

-- A trigger rather than a default: SQLite refuses a non-constant default for
-- an added column, and every insert path gets stamped this way.
CREATE TRIGGER cluster_artifacts_stamp_added_at
AFTER INSERT ON cluster_artifacts
FOR EACH ROW
WHEN NEW.added_at IS NULL
BEGIN
    UPDATE cluster_artifacts
    SET added_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    WHERE cluster_id = NEW.cluster_id AND hash = NEW.hash;
END;
