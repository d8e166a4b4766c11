// Test run logic.
