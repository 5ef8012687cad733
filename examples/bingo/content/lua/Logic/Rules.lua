-- What a content update typically changes: the rules' version and the words on the screens.
Rules = {
  SCRIPTS = "1.0.0",
  BANNER = "Welcome to Bingo",
}
