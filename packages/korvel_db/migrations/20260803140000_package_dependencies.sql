CREATE TABLE provider_release_dependencies (
    provider INTEGER NOT NULL,
    project_id TEXT NOT NULL,
    version_id TEXT NOT NULL,
    dependency_project_id TEXT NOT NULL DEFAULT '',
    dependency_version_id TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL,
    PRIMARY KEY (provider, project_id, version_id, dependency_project_id, dependency_version_id),
    FOREIGN KEY (provider, project_id, version_id)
        REFERENCES provider_releases (provider, project_id, version_id) ON DELETE CASCADE
);

CREATE INDEX provider_release_dependencies_target_idx
    ON provider_release_dependencies (provider, dependency_project_id);

ALTER TABLE provider_releases ADD COLUMN dependencies_synced_at TEXT;
