ALTER TABLE game_sessions ADD COLUMN pid INTEGER;

ALTER TABLE game_sessions ADD COLUMN pid_started_at INTEGER;
