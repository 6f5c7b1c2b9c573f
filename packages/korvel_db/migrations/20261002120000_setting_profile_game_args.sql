ALTER TABLE setting_profiles ADD COLUMN game_args TEXT;
