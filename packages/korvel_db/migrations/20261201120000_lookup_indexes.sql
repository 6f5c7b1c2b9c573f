-- Lookups of links by stored file (deleting a file only while nothing links
-- it, listing unused files) and of clusters by linked modpack.
CREATE INDEX cluster_artifacts_hash_idx ON cluster_artifacts (hash);

CREATE INDEX clusters_linked_modpack_hash_idx ON clusters (linked_modpack_hash);
