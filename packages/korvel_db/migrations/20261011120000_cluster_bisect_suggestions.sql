ALTER TABLE cluster_bisect_edges ADD COLUMN kind INTEGER NOT NULL DEFAULT 1;

CREATE TABLE cluster_bisect_suggestions (
    cluster_id INTEGER NOT NULL REFERENCES cluster_bisect_sessions (cluster_id) ON DELETE CASCADE,
    from_hash TEXT,
    to_hash TEXT NOT NULL
);

CREATE INDEX cluster_bisect_suggestions_cluster_id_idx ON cluster_bisect_suggestions (cluster_id);
