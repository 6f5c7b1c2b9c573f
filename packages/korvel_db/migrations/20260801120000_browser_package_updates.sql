ALTER TABLE setting_profiles ADD COLUMN browser_update_mode TEXT;

CREATE TABLE browser_package_updates (
    cluster_id INTEGER NOT NULL REFERENCES clusters (id) ON DELETE CASCADE,
    hash TEXT NOT NULL,
    provider INTEGER NOT NULL,
    project_id TEXT NOT NULL,
    installed_version_id TEXT NOT NULL,
    installed_version_name TEXT NOT NULL DEFAULT '',
    latest_version_id TEXT NOT NULL,
    latest_version_name TEXT NOT NULL DEFAULT '',
    display_name TEXT NOT NULL DEFAULT '',
    checked_at TEXT NOT NULL,
    skipped INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (cluster_id, hash)
);

CREATE INDEX browser_package_updates_cluster_id_idx ON browser_package_updates (cluster_id);
