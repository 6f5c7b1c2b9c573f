CREATE TABLE cluster_flags (
    cluster_id INTEGER NOT NULL REFERENCES clusters (id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT,
    PRIMARY KEY (cluster_id, key)
);

-- "reset-unfinished:<cluster id>" marks of existing clusters become flags.
INSERT OR IGNORE INTO cluster_flags (cluster_id, key, value)
SELECT c.id, 'reset-unfinished', NULL
FROM applied_migrations m
JOIN clusters c ON c.id = CAST(substr(m.id, length('reset-unfinished:') + 1) AS INTEGER)
WHERE m.id LIKE 'reset-unfinished:%';

-- "bundle-java-override:<cluster id>:<major>" marks: the latest one of each
-- existing cluster becomes its flag.
INSERT OR IGNORE INTO cluster_flags (cluster_id, key, value)
SELECT c.id, 'bundle-java-override', marks.major
FROM (
    SELECT cluster_id,
           major,
           row_number() OVER (PARTITION BY cluster_id ORDER BY applied_at DESC, major DESC) AS pick
    FROM (
        SELECT CAST(substr(rest, 1, instr(rest, ':') - 1) AS INTEGER) AS cluster_id,
               substr(rest, instr(rest, ':') + 1) AS major,
               applied_at
        FROM (
            SELECT substr(id, length('bundle-java-override:') + 1) AS rest, applied_at
            FROM applied_migrations
            WHERE id LIKE 'bundle-java-override:%'
        )
    )
) marks
JOIN clusters c ON c.id = marks.cluster_id
WHERE marks.pick = 1;

DELETE FROM applied_migrations
WHERE id LIKE 'reset-unfinished:%'
   OR id LIKE 'bundle-java-override:%';
