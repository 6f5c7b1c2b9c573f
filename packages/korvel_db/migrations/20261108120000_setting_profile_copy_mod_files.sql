ALTER TABLE setting_profiles ADD COLUMN copy_mod_files INTEGER;
