CREATE TABLE applied_migrations (
    id TEXT NOT NULL PRIMARY KEY,
    applied_at TEXT NOT NULL
);
