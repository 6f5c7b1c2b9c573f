ALTER TABLE setting_profiles ADD COLUMN graphics_backend TEXT;
