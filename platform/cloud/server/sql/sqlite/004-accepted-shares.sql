CREATE INDEX participants_user ON participants (user_id, acceptance);
