CREATE TABLE cluster_bundle_choices (
    cluster_id INTEGER NOT NULL REFERENCES clusters (id) ON DELETE CASCADE,
    bundle_name TEXT NOT NULL,
    accepted INTEGER NOT NULL,
    PRIMARY KEY (cluster_id, bundle_name)
);

-- Opt-in bundles used to install without asking: what a cluster holds was taken.
INSERT OR IGNORE INTO cluster_bundle_choices (cluster_id, bundle_name, accepted)
SELECT DISTINCT cluster_id, bundle_name, 1
FROM cluster_artifacts
WHERE bundle_name IS NOT NULL;

-- A bundle with removals recorded at setup and nothing installed was turned down.
INSERT OR IGNORE INTO cluster_bundle_choices (cluster_id, bundle_name, accepted)
SELECT DISTINCT cluster_id, bundle_name, 0
FROM cluster_bundle_overrides
WHERE override_type = 'removed';
