#!/usr/bin/env bash
# Answers the Secret Service's prompts on $DISPLAY as a user would, for as long as STOP_FILE does
# not exist (at most 120 s): each time the prompter's window (gcr-prompter) shows, it is focused and
#   create   gets PASSWORD typed twice (new password, confirmation) and Return;
#   unlock   gets PASSWORD typed and Return;
#   refuse   gets Escape (the prompt is dismissed).
# Then it waits for the window to go. Prints the number of prompts it saw when it ends. With
# HOLD_FILE, a prompt is left open (as a user who has not answered yet) until that file exists.
#
# Usage: keyring-prompt-driver.sh create|unlock|refuse PASSWORD STOP_FILE [HOLD_FILE]
set -u
action=$1 password=$2 stop=$3 hold=${4:-}
seen=0
find_prompt() { xdotool search --onlyvisible --classname gcr-prompter 2>/dev/null | head -n 1; }
for _ in $(seq 2400); do
  [ -e "$stop" ] && break
  window=$(find_prompt)
  if [ -z "$window" ]; then
    sleep 0.05
    continue
  fi
  seen=$((seen + 1))
  if [ -n "$hold" ]; then
    for _ in $(seq 1200); do
      [ -e "$hold" ] || [ -e "$stop" ] && break
      sleep 0.05
    done
  fi
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  case $action in
    create)
      xdotool type --delay 20 -- "$password"
      xdotool key Tab
      xdotool type --delay 20 -- "$password"
      xdotool key Return
      ;;
    unlock)
      xdotool type --delay 20 -- "$password"
      xdotool key Return
      ;;
    refuse) xdotool key Escape ;;
  esac
  for _ in $(seq 200); do
    [ -z "$(find_prompt)" ] && break
    sleep 0.05
  done
done
echo "$seen"
